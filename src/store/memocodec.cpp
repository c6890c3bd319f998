/*
 * Turns stored memo values into text and back, in whichever of two formats the password record
 * names. One vault is held for the whole process; openVault hands it out only while the file's
 * record still equals the one it came from, and a codec takes that pointer once, when it is built.
 * A vault value must fit the list's check before it is decrypted, while a classic value goes
 * straight to the cipher under the memo key.
 */
#include "store/memocodec.h"

#include <utility>

#include "crypt/modcrypt.h"

#include "platform/core/oncores.h"
#include "store/keys.h"
#include "store/settings.h"
#include "store/wording.h"

namespace memokura::store {
namespace {

// The vault keepVault was given, with its derived key, until forgetVault.
std::optional<crypt::vault::Vault>& heldVault()
{
    static std::optional<crypt::vault::Vault> vault;
    return vault;
}

bool sameRecord(const crypt::vault::Record& a, const crypt::vault::Record& b)
{
    return a.limits == b.limits && a.salt == b.salt && a.fileId == b.fileId && a.verifier == b.verifier;
}

} // namespace

const QString UnreadableTitle = QStringLiteral("＜読み取れないメモ＞");

Format fileFormat()
{
    return crypt::vault::isVaultRecord(ReadIni(PasswordSection, PasswordKey)) ? Format::Vault
                                                                              : Format::Classic;
}

const crypt::vault::Vault* openVault()
{
    if (!heldVault())
        return nullptr;
    const std::optional<crypt::vault::Record> record =
        crypt::vault::parseRecord(ReadIni(PasswordSection, PasswordKey));
    // The record is read again at each call, so one replaced in the file stops the held vault from
    // being handed out. The vault itself stays held.
    if (!record || !sameRecord(*record, heldVault()->record()))
        return nullptr;
    // Points into the held optional: a codec using it must be done before forgetVault or takeVault
    // empties that.
    return &*heldVault();
}

void keepVault(crypt::vault::Vault vault) { heldVault() = std::move(vault); }

void forgetVault() { heldVault().reset(); }

// A plain move would leave the optional engaged with a moved-from vault; the exchange empties it.
std::optional<crypt::vault::Vault> takeVault() { return std::exchange(heldVault(), std::nullopt); }

// The memo key is kept by reference, so the caller's string must outlive the codec.
MemoCodec::MemoCodec(const QString& memoKey, CheckOpening opening) : m_memoKey(memoKey)
{
    m_isVault = fileFormat() == Format::Vault;
    if (m_isVault)
        m_vault = openVault();
    if (m_vault) {
        m_readable.emplace(*m_vault);
        if (opening == CheckOpening::Aside)
            m_opening.emplace();
        else
            m_digests = listcheck::current();
    }
}

const listcheck::Digests& MemoCodec::digests() const
{
    if (m_opening) {
        m_digests = m_opening->take();
        m_opening.reset();
    }
    return m_digests;
}

std::optional<QString> MemoCodec::open(const QString& stored, crypt::vault::Kind kind, int slot) const
{
    if (!m_isVault)
        return crypt::DecryptText(stored, m_memoKey);
    if (!m_vault)
        return std::nullopt;
    const SlotPart part = kind == crypt::vault::Kind::Title ? SlotPart::Title : SlotPart::Data;
    // Sealing takes no slot, so a value copied from another slot would still decrypt; only the
    // check ties it to this one.
    if (!digests().fits(part, slot, QByteArrayView(stored.toUtf8())))
        return std::nullopt;
    return m_vault->open(stored, kind);
}

QStringList MemoCodec::openTitles(
    const std::vector<QByteArrayView>& stored, const std::vector<int>& slotOf) const
{
    const size_t n = stored.size();
    std::vector<QString> titles(n, m_isVault ? UnreadableTitle : QString());
    if (m_isVault && !m_vault)
        return QStringList(titles.begin(), titles.end());
    // The titles the list keeps are allocated here, on the calling thread, for the threads to
    // fill: made on those threads they would stay spread over their own heaps.
    const crypt::PreparedKey key(m_isVault ? QString() : m_memoKey);
    // Taken before the threads start, since the first digests() call may change the codec's
    // mutable members.
    const listcheck::Digests& check = digests();
    if (!m_isVault)
        for (size_t i = 0; i < n; ++i)
            if (stored[i].size() % 4 == 0)
                titles[i] = QString(stored[i].size() / 4, Qt::Uninitialized);
    // Thousands of values at start-up, each a decryption (for a vault a base64 decode and an
    // authenticated decryption, under a key that stays readable while this codec lives).
    platform::forEachOnCores(
        titles,
        [&](QString& title) {
            // The index comes from the element's address, so title must be the vector's own
            // element, not a copy.
            const size_t i = size_t(&title - titles.data());
            if (m_isVault) {
                // Returning early leaves the UnreadableTitle put there beforehand.
                if (!check.fits(SlotPart::Title, slotOf[i], stored[i]))
                    return;
                if (std::optional<QString> t =
                        m_vault->open(stored[i], crypt::vault::Kind::Title, *m_readable))
                    title = std::move(*t);
            } else if (!crypt::decryptAsciiInto(stored[i], key, title)) {
                title = crypt::DecryptText(QString::fromLatin1(stored[i]), m_memoKey);
            }
        },
        m_isVault ? VaultTitleThreads : 4);
    return QStringList(std::make_move_iterator(titles.begin()), std::make_move_iterator(titles.end()));
}

QString MemoCodec::seal(const QString& text, crypt::vault::Kind kind) const
{
    // Callers ask canSeal() first: in a vault file without its open vault, m_vault is null here.
    if (!m_isVault)
        return crypt::EncryptText(text, m_memoKey);
    return m_vault->seal(text, kind);
}

StoreResult noMemoKeyRefusal()
{
    return StoreResult::refused(
        StoreResult::Status::Failed, QStringLiteral("no memo key is open"), noMemoKeyText());
}

} // namespace memokura::store
