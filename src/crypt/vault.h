#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <optional>

// The strong format: a key derived from the password by Argon2id, every title and body sealed
// by XChaCha20-Poly1305. libsodium does all of the cryptography.
namespace memokura::crypt::vault {

// Cost of the key derivation, as crypto_pwhash takes it; stored in each record.
struct KdfLimits {
    quint64 opsLimit = 0;
    quint64 memLimit = 0; // bytes
    bool operator==(const KdfLimits&) const = default;
};

// What new records use: libsodium's moderate cost (README gives the time measured).
KdfLimits defaultLimits();
// libsodium's least cost, for tests and fuzzing only.
KdfLimits minimumLimits();
// The most a record may ask for: libsodium's sensitive cost (4 passes over 1 GiB).
KdfLimits mostLimits();
// The cost as a user reads it, "Argon2id 3 回、256 MiB".
QString costText(const KdfLimits& limits);
// Keys derived by this process so far: lets a test see that a record was refused before any.
quint64 derivations();

// What a sealed value is bound to, so a title cannot be passed off as a body or moved in
// from another file.
enum class Kind { Title, Body };

// The first character of every record; the classic cipher alphabet never holds it.
constexpr char16_t RecordMark = u'~';

// Whether a stored password record is of the strong format rather than classic cipher text.
bool isVaultRecord(QStringView record);

// The password record: format, key-derivation limits, salt, file identifier and a verifier
// that opens only under the right key.
struct Record {
    // 1: values bound to their kind and file. 2: also to the record's version, with a keyed
    // check of the whole list beside the record (see Vault::listCheck). 3: the check also
    // carries the generation of the save that made it.
    int version = CurrentVersion;
    static constexpr int CurrentVersion = 3;
    KdfLimits limits;
    QByteArray salt;
    QByteArray fileId;
    QByteArray verifier;
};
// Nothing when the text is no well-formed record of a version this build knows, or asks for
// a cost outside minimumLimits() to mostLimits(); then *damage, when given, says which.
std::optional<Record> parseRecord(QStringView text, QString* damage = nullptr);
QString recordText(const Record& record);

// Bytes as the format stores them, URL-safe base64 without padding; nothing for a text that
// is not exactly what the encoder writes (another character, padding, a length of 4k + 1,
// bits set after the last byte).
std::optional<QByteArray> fromBase64(QByteArrayView ascii);

// 32 bytes in libsodium's guarded memory, readable only while in use, wiped when freed.
class Key {
public:
    Key();
    ~Key();
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool isNull() const { return m_bytes == nullptr; }
    bool operator==(const Key& other) const; // in constant time

    // Readable from the first acquire to the last release. Threads may share it while one
    // acquire outlasts them all.
    const unsigned char* acquire() const;
    void release() const;

private:
    friend std::optional<Key> deriveKey(const QString&, const KdfLimits&, QByteArrayView);
    friend class Vault;
    unsigned char* m_bytes = nullptr;
    mutable std::atomic<int> m_readers{0};
};

// Argon2id over the password's UTF-8; nothing when the limits are out of range or the
// memory cannot be had. The UTF-8 copy is wiped before returning.
std::optional<Key> deriveKey(const QString& password, const KdfLimits& limits, QByteArrayView salt);

// An open file: its record and the key that opens its values.
class Vault {
public:
    // A new record with fresh salt and file identifier, keyed by password.
    static std::optional<Vault> create(const QString& password, const KdfLimits& limits);
    // The record's vault when password opens its verifier; nothing otherwise.
    static std::optional<Vault> open(const Record& record, const QString& password);

    const Record& record() const { return m_record; }

    // Keeps the key readable for a walk over many values, instead of a change of page
    // protection for each one.
    class Readable {
    public:
        explicit Readable(const Vault& vault) : m_key(vault.m_key), m_bytes(m_key.acquire()) { }
        ~Readable() { m_key.release(); }
        Readable(const Readable&) = delete;
        Readable& operator=(const Readable&) = delete;

    private:
        friend class Vault;
        const Key& m_key;
        const unsigned char* m_bytes;
    };
    // Whether password derives this vault's key under its own record.
    bool isPassword(const QString& password) const;
    // The same key and file under a record of the current version, for a file upgraded by
    // its next save; the vault itself when it is current already.
    Vault upgraded() const;

    // The list's keyed check: a digest of every stored value in slot order, sealed by a MAC
    // under a key derived from this vault's key, so that a value moved, copied, put back
    // from an older save or cut off the end is found. Digests of DigestBytes each. From
    // version 3 on the MAC also covers a generation, raised by each save, that tells an older
    // copy of the whole file from a later one.
    static constexpr qsizetype DigestBytes = 8;
    static QByteArray digest(QByteArrayView stored);
    // Whether stored has the given digest (DigestBytes), without allocating: the start-up
    // compares thousands.
    static bool hasDigest(QByteArrayView stored, QByteArrayView digest);
    struct ListCheck {
        QByteArray digests;
        quint64 generation = 0; // 0 before version 3
    };
    // In the format of this vault's record version; a version 2 check keeps no generation.
    QString listCheck(const QByteArray& digests, quint64 generation) const;
    // The check when it was made by listCheck under this key for this file and this record
    // version; nothing otherwise.
    std::optional<ListCheck> openListCheck(QStringView check) const;
    // The record version a stored check is in, as far as its text tells without a key: 0 for
    // none.
    static int listCheckVersion(QStringView check);

    // Nonce and cipher text as URL-safe base64 without padding: printable ASCII.
    QString seal(const QString& text, Kind kind) const;
    // Nothing when the value does not open under this key, for this kind and this file, or
    // holds no valid UTF-8.
    std::optional<QString> open(QStringView value, Kind kind) const;
    // The same over the stored ASCII bytes, as the store holds them.
    std::optional<QString> open(QByteArrayView value, Kind kind) const;
    // The same under readable, a Readable of this vault, with no count of readers kept for
    // each value: for threads opening thousands side by side.
    std::optional<QString> open(QByteArrayView value, Kind kind, const Readable& readable) const;

private:
    Vault(Record record, Key key);
    Record m_record;
    Key m_key;
};

} // namespace memokura::crypt::vault
