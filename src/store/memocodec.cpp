#include "store/memocodec.h"

#include "crypt/modcrypt.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include "store/keys.h"
#include "store/settings.h"

namespace memokura::store {
namespace {

std::optional<crypt::vault::Vault>& kept()
{
    static std::optional<crypt::vault::Vault> vault;
    return vault;
}

bool sameRecord(const crypt::vault::Record& a, const crypt::vault::Record& b)
{
    return a.limits == b.limits && a.salt == b.salt && a.fileId == b.fileId
           && a.verifier == b.verifier;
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
    if (!kept())
        return nullptr;
    const std::optional<crypt::vault::Record> record =
        crypt::vault::parseRecord(ReadIni(PasswordSection, PasswordKey));
    if (!record || !sameRecord(*record, kept()->record()))
        return nullptr;
    return &*kept();
}

void keepVault(crypt::vault::Vault vault) { kept() = std::move(vault); }

void forgetVault() { kept().reset(); }

MemoCodec::MemoCodec(const QString& memoKey) : m_memoKey(memoKey)
{
    m_isVault = fileFormat() == Format::Vault;
    if (m_isVault)
        m_vault = openVault();
    if (m_vault)
        m_readable.emplace(*m_vault);
}

std::optional<QString> MemoCodec::open(const QString& stored, crypt::vault::Kind kind) const
{
    if (!m_isVault)
        return crypt::DecryptText(stored, m_memoKey);
    if (!m_vault)
        return std::nullopt;
    return m_vault->open(stored, kind);
}

QStringList MemoCodec::openVaultTitles(const std::vector<QByteArrayView>& stored) const
{
    const size_t n = stored.size();
    std::vector<QString> titles(n, UnreadableTitle);
    if (!m_vault)
        return QStringList(titles.begin(), titles.end());
    // Thousands of values at start-up, each a base64 decode and an authenticated decryption;
    // the key stays readable throughout, held by this codec.
    constexpr size_t share = 64;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t from; (from = next.fetch_add(share)) < n;)
            for (size_t i = from; i < std::min(n, from + share); ++i)
                if (std::optional<QString> t = m_vault->open(stored[i], crypt::vault::Kind::Title))
                    titles[i] = std::move(*t);
    };
    const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> helpers;
    for (size_t h = 1; h < cores && h * share < n; ++h) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads only make it slower
        }
    }
    work();
    for (std::thread& t : helpers)
        t.join();
    return QStringList(std::make_move_iterator(titles.begin()), std::make_move_iterator(titles.end()));
}

QString MemoCodec::seal(const QString& text, crypt::vault::Kind kind) const
{
    if (!m_isVault)
        return crypt::EncryptText(text, m_memoKey);
    return m_vault->seal(text, kind);
}

} // namespace memokura::store
