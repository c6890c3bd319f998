#include "crypt/vault.h"

#include <QList>
#include <QVarLengthArray>

#include "platform/core/oncores.h"
#include "platform/core/scan.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace memokura::crypt::vault {
namespace {

// Version and algorithm both named, so a later format can be told apart at once.
constexpr QStringView PrefixOf[] = {
    u"", u"~vault1:argon2id13:", u"~vault2:argon2id13:", u"~vault3:argon2id13:"};
// What a list check of version 3 on starts with: ':' is no base64 character, so a version 2
// check, plain base64, never does.
constexpr QStringView GenerationCheckPrefix = u"3:";
// What the list's MAC key is derived for, as libsodium's key derivation names a context.
constexpr char ListContext[crypto_kdf_CONTEXTBYTES + 1] = "MkList01";

// listTag hands the same key to crypto_kdf_derive_from_key, which reads crypto_kdf_KEYBYTES, 32
// bytes as well. A cipher with another key size would break that.
constexpr size_t KeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// At 24 bytes the nonce is long enough to be drawn at random for each value, with no counter to
// store.
constexpr size_t NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr qsizetype SaltBytes = crypto_pwhash_SALTBYTES;
constexpr qsizetype FileIdBytes = 16;
// libsodium's sensitive cost: a record that asks for more would stall the gate for minutes
// and take gigabytes, so it is refused as damaged before anything is derived.
constexpr quint64 MostOps = crypto_pwhash_OPSLIMIT_SENSITIVE;
constexpr quint64 MostMem = crypto_pwhash_MEMLIMIT_SENSITIVE;

// Counts derivations that get as far as the costly step, including those that then fail; calls
// refused for their limits or salt are not counted.
std::atomic<quint64> g_derivations{0};
// What the verifier seals; any fixed text serves, only that it opens counts.
constexpr char VerifierText[] = "Memokura";

// These letters go into the authenticated data of each sealed value, so they are part of the
// stored format: a changed letter leaves existing values unreadable. They also keep a title from
// opening as a body.
enum class Bound : char { Title = 'T', Body = 'B', Verifier = 'V' };

void ensureInit()
{
    // Idempotent and thread-safe; without it the library cannot work at all.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        std::abort();
}

// The kind, then the file identifier, then from version 2 on the version: a value of a later
// version never opens under an earlier record put back in its place. On the stack, since it
// is built for every value.
struct AdditionalData {
    // One byte for the kind, 16 for the file identifier and one for the version, 18 at most.
    std::array<unsigned char, 2 + FileIdBytes> bytes{};
    // The bytes in use, which alone are authenticated: with a full identifier 17 for version 1 and
    // 18 from version 2 on.
    size_t size = 1;
};

AdditionalData additionalData(Bound bound, QByteArrayView fileId, int version)
{
    AdditionalData ad;
    ad.bytes[0] = static_cast<unsigned char>(bound);
    // The cut keeps the copy inside the array. Records from parseRecord and Vault::create have
    // exactly 16 bytes here, so nothing is lost for them.
    const size_t n = std::min(size_t(fileId.size()), size_t(FileIdBytes));
    std::memcpy(ad.bytes.data() + 1, fileId.data(), n);
    ad.size = 1 + n;
    if (version >= 2)
        ad.bytes[ad.size++] = static_cast<unsigned char>(version);
    return ad;
}

AdditionalData additionalData(Bound bound, const Record& record)
{
    return additionalData(bound, record.fileId, record.version);
}

QByteArray randomBytes(qsizetype n)
{
    ensureInit();
    QByteArray out(n, Qt::Uninitialized);
    randombytes_buf(out.data(), size_t(n));
    return out;
}

QString toBase64(QByteArrayView bytes)
{
    // The length libsodium gives includes the closing NUL: 40 bytes need room for 55, and 54
    // characters are left once it is chopped.
    const size_t room =
        sodium_base64_encoded_len(size_t(bytes.size()), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    QByteArray out(qsizetype(room), Qt::Uninitialized);
    sodium_bin2base64(out.data(), room, reinterpret_cast<const unsigned char*>(bytes.data()),
        size_t(bytes.size()), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.chop(1); // the NUL
    return QString::fromLatin1(out);
}

} // namespace

namespace {

constexpr auto Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// A text as long as the list's check (hundreds of kilobytes at 10,000 memos) is decoded in
// pieces side by side on the cores, each by libsodium, in one pass of the start-up that
// nothing else can use the cores for. Whole groups of four characters, so that every piece
// but the last decodes to whole bytes; the last one checks the text's end.
constexpr qsizetype PieceChars = 32 * 1024;

bool decodePieces(QByteArrayView ascii, char* out, size_t room, size_t* length)
{
    struct Piece {
        qsizetype from;
        qsizetype chars;
        size_t length = 0;
        bool decoded = false;
    };
    std::vector<Piece> pieces;
    for (qsizetype at = 0; at < ascii.size(); at += PieceChars)
        pieces.push_back({at, std::min(PieceChars, ascii.size() - at)});
    platform::forEachOnCores(pieces, [&](Piece& p) {
        const size_t at = size_t(p.from / 4 * 3);
        const bool last = p.from + p.chars == ascii.size();
        p.decoded = sodium_base642bin(reinterpret_cast<unsigned char*>(out) + at,
                        last ? room - at : size_t(p.chars / 4 * 3), ascii.data() + p.from, size_t(p.chars),
                        nullptr, &p.length, nullptr, Variant)
            == 0;
    });
    *length = 0;
    for (const Piece& p : pieces) {
        if (!p.decoded)
            return false;
        *length += p.length;
    }
    return true;
}

// Into out, resized to the bytes: a QByteArray, or a buffer on the stack for a value opened
// in passing.
template <class Buffer>
bool decodeBase64(QByteArrayView ascii, Buffer& out)
{
    // libsodium 1.0.18 reads every byte from 0x80 up as "_", so that a hand-edited value could
    // open as another.
    if (!platform::bytesAreAscii(ascii.data(), ascii.size()))
        return false;
    out.resize(ascii.size() / 4 * 3 + 2);
    size_t length = 0;
    // With no end pointer it refuses a text it cannot read to the end, and one whose bits
    // after the last whole byte are not zero.
    if (ascii.size() >= 4 * PieceChars) {
        if (!decodePieces(ascii, out.data(), size_t(out.size()), &length))
            return false;
    } else if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()),
                   ascii.data(), size_t(ascii.size()), nullptr, &length, nullptr, Variant)
        != 0) {
        return false;
    }
    out.resize(qsizetype(length));
    return true;
}

} // namespace

std::optional<QByteArray> fromBase64(QByteArrayView ascii)
{
    QByteArray out;
    if (!decodeBase64(ascii, out))
        return std::nullopt;
    return out;
}

namespace {

// Characters beyond ASCII become bytes outside the base64 alphabet, which fail to decode.
std::optional<QByteArray> fromBase64(QStringView text)
{
    return vault::fromBase64(QByteArrayView(text.toLatin1()));
}

std::optional<quint64> decimal(QStringView text)
{
    // Nineteen digits at most stay below 2^64, so the sum cannot overflow. A leading zero is
    // refused, which leaves one spelling per number: "0" passes, "07" does not.
    if (text.isEmpty() || text.size() > 19 || (text.size() > 1 && text[0] == u'0'))
        return std::nullopt;
    quint64 v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + quint64(c.unicode() - u'0');
    }
    return v;
}

bool limitsInRange(const KdfLimits& l)
{
    return l.opsLimit >= crypto_pwhash_OPSLIMIT_MIN && l.opsLimit <= MostOps
        && l.opsLimit <= crypto_pwhash_OPSLIMIT_MAX && l.memLimit >= crypto_pwhash_MEMLIMIT_MIN
        && l.memLimit <= MostMem && l.memLimit <= crypto_pwhash_MEMLIMIT_MAX;
}

// Nonce first, then cipher text and tag.
QByteArray sealBytes(QByteArrayView plain, const AdditionalData& ad, const unsigned char* key)
{
    // The size is exact, 24 + text + 16 bytes, so the length the cipher reports back is not
    // needed. Because the nonce is new on each call, sealing the same text twice gives different
    // bytes.
    QByteArray out(qsizetype(NonceBytes + size_t(plain.size()) + TagBytes), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, NonceBytes);
    unsigned long long len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + NonceBytes, &len,
        reinterpret_cast<const unsigned char*>(plain.data()), size_t(plain.size()), ad.bytes.data(), ad.size,
        nullptr, nonce, key);
    return out;
}

template <class Buffer>
bool openBytesInto(QByteArrayView sealed, const AdditionalData& ad, const unsigned char* key, Buffer& plain)
{
    if (size_t(sealed.size()) < NonceBytes + TagBytes)
        return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    plain.resize(qsizetype(size_t(sealed.size()) - NonceBytes - TagBytes));
    unsigned long long len = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &len,
               nullptr, nonce + NonceBytes, size_t(sealed.size()) - NonceBytes, ad.bytes.data(), ad.size,
               nonce, key)
        == 0;
}

std::optional<QByteArray> openBytes(QByteArrayView sealed, const AdditionalData& ad, const unsigned char* key)
{
    QByteArray plain;
    if (!openBytesInto(sealed, ad, key, plain))
        return std::nullopt;
    return plain;
}

// The key readable for the length of one call (or of an open Vault::Readable), and
// inaccessible again after it.
template <typename F>
auto withKey(const Key& key, F&& f)
{
    // The result is held by value across the release, so f must return data of its own and never a
    // pointer into the key, which is unreadable once this returns.
    auto result = f(key.acquire());
    key.release();
    return result;
}

} // namespace

KdfLimits defaultLimits() { return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE}; }

KdfLimits minimumLimits() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

KdfLimits mostLimits() { return {MostOps, MostMem}; }

quint64 derivations() { return g_derivations.load(); }

bool isVaultRecord(QStringView record) { return !record.isEmpty() && record[0] == RecordMark; }

std::optional<Record> parseRecord(QStringView text, QString* damage)
{
    // Writes the reason only on refusal and only if the caller asked for one; after a success
    // damage is left as it was.
    auto refuse = [&](QString why) -> std::optional<Record> {
        if (damage)
            *damage = std::move(why);
        return std::nullopt;
    };
    int version = 0;
    // Starts at 1 because the entry at 0 is empty and would match any text. Raising CurrentVersion
    // needs a new entry in PrefixOf, or this reads past its end.
    for (int v = 1; v <= Record::CurrentVersion; ++v)
        if (text.startsWith(PrefixOf[v]))
            version = v;
    if (version == 0)
        return refuse(QStringLiteral("この版の知らない形式です"));
    // Neither decimal digits nor URL-safe base64 contain a colon, so the split cannot cut through
    // a field.
    const QList<QStringView> parts = text.mid(PrefixOf[version].size()).split(u':');
    if (parts.size() != 5)
        return refuse(QStringLiteral("項目の数が違います"));
    const std::optional<quint64> ops = decimal(parts[0]);
    const std::optional<quint64> mem = decimal(parts[1]);
    std::optional<QByteArray> salt = fromBase64(parts[2]);
    std::optional<QByteArray> fileId = fromBase64(parts[3]);
    std::optional<QByteArray> verifier = fromBase64(parts[4]);
    if (!ops || !mem || !salt || !fileId || !verifier)
        return refuse(QStringLiteral("読めない項目があります"));
    Record r{version, {*ops, *mem}, std::move(*salt), std::move(*fileId), std::move(*verifier)};
    if (!limitsInRange(r.limits))
        return refuse(QStringLiteral("鍵導出のコスト（%1）が範囲（%2 から %3）の外です")
                          .arg(costText(r.limits), costText(minimumLimits()), costText(mostLimits())));
    // The verifier must be 24 + 8 + 16 = 48 bytes, which is 64 characters in the record. The fixed
    // identifier length also keeps the authenticated data unambiguous.
    if (r.salt.size() != SaltBytes || r.fileId.size() != FileIdBytes
        || size_t(r.verifier.size()) != NonceBytes + sizeof VerifierText - 1 + TagBytes)
        return refuse(QStringLiteral("項目の長さが違います"));
    return r;
}

QString costText(const KdfLimits& limits)
{
    // Takes the largest unit that divides evenly, so the text never rounds: 268435456 shows as 256
    // MiB, 8192 as 8 KiB, and 8193 in bytes.
    const quint64 mem = limits.memLimit;
    const QString memory = mem % (quint64(1) << 20) == 0 ? QStringLiteral("%1 MiB").arg(mem >> 20)
        : mem % 1024 == 0                                ? QStringLiteral("%1 KiB").arg(mem >> 10)
                                                         : QStringLiteral("%1 バイト").arg(mem);
    return QStringLiteral("Argon2id %1 回、%2").arg(limits.opsLimit).arg(memory);
}

QString recordText(const Record& r)
{
    // The fields and their order must match what parseRecord splits. The version indexes PrefixOf,
    // so it has to be one that has a prefix there.
    return PrefixOf[r.version].toString() + QString::number(r.limits.opsLimit) + u':'
        + QString::number(r.limits.memLimit) + u':' + toBase64(r.salt) + u':' + toBase64(r.fileId) + u':'
        + toBase64(r.verifier);
}

Key::Key() = default;

Key::~Key()
{
    // This works on an inaccessible key too, since sodium_free makes the memory writable itself.
    if (m_bytes)
        sodium_free(m_bytes); // wipes before it frees
}

// Only the pointer moves, not the count of readers, so a key must not be moved between an acquire
// and its release.
Key::Key(Key&& other) noexcept : m_bytes(std::exchange(other.m_bytes, nullptr)) { }

Key& Key::operator=(Key&& other) noexcept
{
    if (this != &other) {
        if (m_bytes)
            sodium_free(m_bytes);
        m_bytes = std::exchange(other.m_bytes, nullptr);
    }
    return *this;
}

bool Key::operator==(const Key& other) const
{
    // A key without bytes, such as one moved from, equals only another without bytes; neither may
    // reach acquire.
    if (!m_bytes || !other.m_bytes)
        return m_bytes == other.m_bytes;
    // Compares in constant time. Comparing a key with itself works as well: its count goes to 2
    // and back to 0.
    const bool same = sodium_memcmp(acquire(), other.acquire(), KeyBytes) == 0;
    release();
    other.release();
    return same;
}

const unsigned char* Key::acquire() const
{
    // Calls nest: only the first reader changes the protection and only the last release takes it
    // back, so each acquire needs exactly one release. The bytes are read-only meanwhile, and a
    // write to them would crash.
    if (m_readers.fetch_add(1) == 0)
        sodium_mprotect_readonly(m_bytes);
    return m_bytes;
}

void Key::release() const
{
    if (m_readers.fetch_sub(1) == 1)
        sodium_mprotect_noaccess(m_bytes);
}

std::optional<Key> deriveKey(const QString& password, const KdfLimits& limits, QByteArrayView salt)
{
    ensureInit();
    // crypto_pwhash reads a fixed 16 bytes through the salt pointer, so a shorter salt must not
    // get that far. The limits are checked again because create passes them in without a parsed
    // record.
    if (!limitsInRange(limits) || salt.size() != SaltBytes)
        return std::nullopt;
    Key key;
    key.m_bytes = static_cast<unsigned char*>(sodium_malloc(KeyBytes));
    if (!key.m_bytes)
        return std::nullopt;
    QByteArray utf8 = password.toUtf8();
    g_derivations.fetch_add(1);
    const int rc = crypto_pwhash(key.m_bytes, KeyBytes, utf8.constData(), size_t(utf8.size()),
        reinterpret_cast<const unsigned char*>(salt.data()), limits.opsLimit, size_t(limits.memLimit),
        crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    // The memory stays writable from its allocation until here, since the derivation writes into
    // it. It is closed before the result is checked, and on failure the destructor of key frees
    // it.
    sodium_mprotect_noaccess(key.m_bytes);
    if (rc != 0)
        return std::nullopt;
    return key;
}

Vault::Vault(Record record, Key key) : m_record(std::move(record)), m_key(std::move(key)) { }

std::optional<Vault> Vault::create(const QString& password, const KdfLimits& limits)
{
    Record record{Record::CurrentVersion, limits, randomBytes(SaltBytes), randomBytes(FileIdBytes), {}};
    std::optional<Key> key = deriveKey(password, limits, record.salt);
    if (!key)
        return std::nullopt;
    // Comes last because the verifier is bound to the file identifier and version already in the
    // record, and needs the key derived from its salt.
    record.verifier = withKey(*key, [&](const unsigned char* k) {
        return sealBytes(QByteArrayView(VerifierText, sizeof VerifierText - 1),
            additionalData(Bound::Verifier, record), k);
    });
    return Vault(std::move(record), std::move(*key));
}

std::optional<Vault> Vault::open(const Record& record, const QString& password)
{
    // An empty result can mean a wrong password, an altered record or a derivation that failed,
    // for example for lack of memory.
    std::optional<Key> key = deriveKey(password, record.limits, record.salt);
    if (!key)
        return std::nullopt;
    const bool opens = withKey(*key, [&](const unsigned char* k) {
        return openBytes(record.verifier, additionalData(Bound::Verifier, record), k).has_value();
    });
    if (!opens)
        return std::nullopt;
    return Vault(record, std::move(*key));
}

bool Vault::isPassword(const QString& password) const
{
    // Costs a full derivation, as much as opening the vault. The same password, limits and salt
    // always give the same key, so comparing keys is enough.
    const std::optional<Key> key = deriveKey(password, m_record.limits, m_record.salt);
    return key && *key == m_key;
}

QString Vault::seal(const QString& text, Kind kind) const
{
    QByteArray utf8 = text.toUtf8();
    const QByteArray sealed = withKey(m_key, [&](const unsigned char* k) {
        return sealBytes(utf8, additionalData(kind == Kind::Title ? Bound::Title : Bound::Body, m_record), k);
    });
    // Wipes the plain UTF-8 copy made above. The stored form is longer than the text: 3 bytes
    // become 43 sealed, or 58 characters.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return toBase64(sealed);
}

std::optional<QString> Vault::open(QStringView value, Kind kind) const
{
    return open(QByteArrayView(value.toLatin1()), kind);
}

std::optional<QString> Vault::open(QByteArrayView value, Kind kind) const
{
    const Readable readable(*this);
    return open(value, kind, readable);
}

std::optional<QString> Vault::open(QByteArrayView value, Kind kind, const Readable& readable) const
{
    // On the stack: a start-up opens thousands of titles side by side.
    QVarLengthArray<char, 512> sealed, plain;
    if (!decodeBase64(value, sealed)
        || !openBytesInto(QByteArrayView(sealed.data(), sealed.size()),
            additionalData(kind == Kind::Title ? Bound::Title : Bound::Body, m_record), readable.m_bytes,
            plain))
        return std::nullopt;
    const QByteArrayView bytes(plain.data(), plain.size());
    std::optional<QString> text;
    if (bytes.isValidUtf8()) {
        // fromUtf8 drops a BOM at the start, which here is a character of the text.
        const bool bom = bytes.startsWith("\xEF\xBB\xBF");
        text = bom ? QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(3)) : QString::fromUtf8(bytes);
    }
    sodium_memzero(plain.data(), size_t(plain.size()));
    return text;
}

Vault Vault::upgraded() const
{
    Record record = m_record;
    // Has to precede the sealing of the verifier, which binds the version. The key and file
    // identifier stay the same, so no password or derivation is needed, but values sealed under
    // version 1 do not open in the new vault and must be sealed again.
    record.version = Record::CurrentVersion;
    Key key;
    key.m_bytes = static_cast<unsigned char*>(sodium_malloc(KeyBytes));
    // The return type has no way to report a failure, unlike deriveKey.
    if (!key.m_bytes)
        std::abort();
    withKey(m_key, [&](const unsigned char* k) {
        std::memcpy(key.m_bytes, k, KeyBytes);
        record.verifier = sealBytes(QByteArrayView(VerifierText, sizeof VerifierText - 1),
            additionalData(Bound::Verifier, record), k);
        // withKey stores what the function returns in a variable, so it cannot return void.
        return true;
    });
    sodium_mprotect_noaccess(key.m_bytes);
    return Vault(std::move(record), std::move(key));
}

QByteArray Vault::digest(QByteArrayView stored)
{
    ensureInit();
    QByteArray out(DigestBytes, Qt::Uninitialized);
    // No key is used, so equal stored bytes give equal digests in any vault; listCheck is what
    // ties a list of them to this one.
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), size_t(DigestBytes),
        reinterpret_cast<const unsigned char*>(stored.data()), size_t(stored.size()), nullptr, 0);
    return out;
}

bool Vault::hasDigest(QByteArrayView stored, QByteArrayView digest)
{
    ensureInit();
    std::array<unsigned char, DigestBytes> out;
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(stored.data()),
        size_t(stored.size()), nullptr, 0);
    return digest.size() == DigestBytes && std::memcmp(out.data(), digest.data(), out.size()) == 0;
}

namespace {

constexpr size_t ListTagBytes = crypto_generichash_BYTES; // 32

// The MAC over the file identifier, from version 3 on the version and the generation, and the
// digests, under a key of its own derived from the vault's key: the vault key itself never
// serves two purposes.
QByteArray listTag(
    const unsigned char* vaultKey, QByteArrayView fileId, QByteArrayView versioned, QByteArrayView digests)
{
    std::array<unsigned char, crypto_generichash_KEYBYTES> macKey;
    crypto_kdf_derive_from_key(macKey.data(), macKey.size(), 1, ListContext, vaultKey);
    crypto_generichash_state state;
    crypto_generichash_init(&state, macKey.data(), macKey.size(), ListTagBytes);
    for (const QByteArrayView part : {fileId, versioned, digests})
        crypto_generichash_update(
            &state, reinterpret_cast<const unsigned char*>(part.data()), size_t(part.size()));
    QByteArray tag(qsizetype(ListTagBytes), Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(tag.data()), ListTagBytes);
    sodium_memzero(macKey.data(), macKey.size());
    return tag;
}

constexpr qsizetype GenerationBytes = 8;

// The version byte and the generation, little-endian, as the version 3 MAC takes them and the
// check stores them (the version byte only under the MAC).
QByteArray versionAndGeneration(quint64 generation)
{
    QByteArray out(1 + GenerationBytes, Qt::Uninitialized);
    out[0] = char(3);
    for (qsizetype i = 0; i < GenerationBytes; ++i)
        out[1 + i] = char(quint8(generation >> (8 * i)));
    return out;
}

} // namespace

QString Vault::listCheck(const QByteArray& digests, quint64 generation) const
{
    if (m_record.version < 3) {
        const QByteArray tag =
            withKey(m_key, [&](const unsigned char* k) { return listTag(k, m_record.fileId, {}, digests); });
        return toBase64(tag + digests);
    }
    const QByteArray versioned = versionAndGeneration(generation);
    const QByteArray tag = withKey(
        m_key, [&](const unsigned char* k) { return listTag(k, m_record.fileId, versioned, digests); });
    return GenerationCheckPrefix.toString() + toBase64(tag + versioned.sliced(1) + digests);
}

int Vault::listCheckVersion(QStringView check)
{
    if (check.isEmpty())
        return 0;
    return check.startsWith(GenerationCheckPrefix) ? 3 : 2;
}

std::optional<Vault::ListCheck> Vault::openListCheck(QStringView check) const
{
    const bool generational = m_record.version >= 3;
    if (listCheckVersion(check) != (generational ? 3 : 2))
        return std::nullopt;
    if (generational)
        check = check.sliced(GenerationCheckPrefix.size());
    const std::optional<QByteArray> bytes = fromBase64(check);
    const qsizetype head = qsizetype(ListTagBytes) + (generational ? GenerationBytes : 0);
    if (!bytes || bytes->size() < head || (bytes->size() - head) % DigestBytes != 0)
        return std::nullopt;
    const QByteArrayView tag = QByteArrayView(*bytes).first(qsizetype(ListTagBytes));
    ListCheck opened;
    QByteArray versioned;
    if (generational) {
        for (qsizetype i = 0; i < GenerationBytes; ++i)
            opened.generation |= quint64(quint8((*bytes)[qsizetype(ListTagBytes) + i])) << (8 * i);
        versioned = versionAndGeneration(opened.generation);
    }
    opened.digests = bytes->sliced(head);
    const QByteArray expected = withKey(m_key,
        [&](const unsigned char* k) { return listTag(k, m_record.fileId, versioned, opened.digests); });
    if (sodium_memcmp(expected.constData(), tag.data(), ListTagBytes) != 0)
        return std::nullopt;
    return opened;
}

} // namespace memokura::crypt::vault
