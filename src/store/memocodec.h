#pragma once
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "crypt/vault.h"
#include "store/listcheck.h"
#include "store/storeresult.h"

// How the memos of the file in force are stored, known from its password record: classic
// cipher text under the memo key, or values sealed by the vault this run has opened.
namespace memokura::store {

enum class Format { Classic, Vault };

// Classic also when the file holds no password record yet.
Format fileFormat();

// The vault this run opened, while the file's record is still the one it opened; null
// when the file is classic or was not opened.
const crypt::vault::Vault* openVault();
// Keeps vault as the open one, replacing any before it.
void keepVault(crypt::vault::Vault vault);
// Wipes the kept key.
void forgetVault();
// The kept vault, no longer kept: for one that is to be kept again with keepVault.
std::optional<crypt::vault::Vault> takeVault();

// Threads a vault's titles are opened on: a base64 decode, a digest and an authenticated
// decryption each, work enough per title to be worth more threads than the classic cipher's.
inline constexpr int VaultTitleThreads = 8;

// What a title that does not open shows in the list.
extern const QString UnreadableTitle;

// One reader and writer of memo values for the length of one operation.
class MemoCodec {
public:
    // Aside: the list's check is opened on a thread of its own until first needed, for a
    // caller with reads of the store to make first (no write, and the vault stays open).
    enum class CheckOpening { Now, Aside };
    explicit MemoCodec(const QString& memoKey, CheckOpening opening = CheckOpening::Now);

    bool isVault() const { return m_isVault; }
    // Classic, or a vault whose key this run holds.
    bool canSeal() const { return !m_isVault || m_vault; }
    // Classic values always decrypt to something; a vault value opens or does not, and in a
    // file with a list check only where the check has it: in its own slot, as last saved.
    std::optional<QString> open(const QString& stored, crypt::vault::Kind kind, int slot) const;
    QString seal(const QString& text, crypt::vault::Kind kind) const;
    // Titles as the store's ASCII bytes, stored[i] of slotOf[i], opened on the processor's
    // cores; a vault title that does not open gives UnreadableTitle.
    QStringList openTitles(const std::vector<QByteArrayView>& stored, const std::vector<int>& slotOf) const;
    // The list's check as this codec reads values against it.
    const listcheck::Digests& digests() const;

private:
    const QString& m_memoKey;
    bool m_isVault = false;
    const crypt::vault::Vault* m_vault = nullptr;
    std::optional<crypt::vault::Vault::Readable> m_readable;
    mutable std::optional<listcheck::Opening> m_opening; // until digests() takes it
    mutable listcheck::Digests m_digests;
};

// The answer of a change that must seal memos when no memo key is open.
StoreResult noMemoKeyRefusal();

} // namespace memokura::store
