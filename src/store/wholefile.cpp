#include "store/wholefile.h"

#include <algorithm>

#include "crypt/modcrypt.h"
#include "platform/core/text.h"
#include "store/keys.h"
#include "store/memocodec.h"
#include "store/memorules.h"
#include "store/memos.h"
#include "store/slotaccess.h"
#include "store/slotlist.h"
#include "store/wording.h"

namespace memokura::store {
namespace {

using crypt::vault::Kind;

struct LiveSlot {
    int slot;
    QString title, body; // as stored
};

// Copies the values as text, so they stay usable after their slots are rewritten, which a
// stored-byte view would not.
std::vector<LiveSlot> liveSlots()
{
    std::vector<LiveSlot> out;
    walkSlots(0, [&](const WalkedSlot& s) {
        if (s.state == SlotState::Live)
            out.push_back(
                {s.slot, ReadIni(ListSection, titleKey(s.slot)), ReadIni(ListSection, dataKey(s.slot))});
    });
    return out;
}

// How a memo the list's check has but the list does not list is named after its slot.
QString unlistedNote(const listcheck::UnlistedMemo& m)
{
    return m.markedDeleted ? QStringLiteral("（削除の印に変わっています）")
                           : QStringLiteral("（一覧から消えています）");
}

// Writes memos into slots 0 up, retires what is left above and stores record: the caller's
// scope makes it one save.
template <typename Seal>
void rewriteAll(const std::vector<MemoText>& memos, Seal&& seal, const QString& record)
{
    // Memos close up as they are written: with live slots 0, 2 and 5, the three go to 0, 1 and 2,
    // and slot 5 is then marked deleted. A memo missing from memos is therefore lost, so callers
    // must pass the full list.
    int w = 0;
    for (const MemoText& m : memos) {
        WriteIni(ListSection, titleKey(w), seal(m.title, Kind::Title));
        WriteIni(ListSection, dataKey(w), seal(m.body, Kind::Body));
        ++w;
    }
    retireSlotsFrom(w);
    WriteIni(PasswordSection, PasswordKey, record);
}

// Writes every memo sealed under a key derived afresh from password, with its record, as the
// scope's one save; the store keeps the new key once the file holds it.
StoreResult sealAllUnderNewKey(StoreScope& scope, const std::vector<MemoText>& memos, const QString& password,
    const crypt::vault::KdfLimits& limits)
{
    std::optional<crypt::vault::Vault> vault = crypt::vault::Vault::create(password, limits);
    if (!vault)
        return StoreResult::refused(StoreResult::Status::Failed,
            QStringLiteral("the key could not be derived"), QStringLiteral("鍵を導出できませんでした"));
    rewriteAll(
        memos, [&](const QString& t, Kind k) { return vault->seal(t, k); },
        crypt::vault::recordText(vault->record()));
    if (StoreResult fresh = listcheck::writeFresh(*vault); !fresh)
        return fresh;
    StoreResult result = scope.commit();
    if (result)
        keepVault(std::move(*vault));
    return result;
}

// A classic value is valid text when it holds only alphabet characters, four per character,
// and each group stands for a character of the code page.
bool classicValueValid(const QString& stored, const QString& key)
{
    // Three characters take 12 letters; a length of 10 cannot be whole groups. An empty value
    // passes this test and the next.
    if (stored.size() % 4 != 0)
        return false;
    for (QChar c : stored)
        if (!crypt::CipherAlphabet.contains(c))
            return false;
    // U+FFFD, the Unicode replacement character, marks a group that decrypted to no character.
    return !crypt::DecryptText(stored, key).contains(QChar(0xFFFD));
}

QString brokenCheckNote() { return listCheckKey(0) + QStringLiteral("（一覧の照合値が開きません）"); }

} // namespace

AllMemos readAllMemos(const QString& memoKey)
{
    StoreScope scan;
    const MemoCodec codec(memoKey);
    AllMemos all;
    QStringList bad;
    const std::vector<LiveSlot> live = liveSlots();
    for (size_t place = 0; place < live.size(); ++place) {
        const LiveSlot& s = live[place];
        const std::optional<QString> title = codec.open(s.title, Kind::Title, s.slot);
        const std::optional<QString> body = codec.open(s.body, Kind::Body, s.slot);
        if (!title || !body) {
            bad.append(memoPlaceText(qsizetype(place)));
            continue;
        }
        all.memos.push_back({*title, *body});
    }
    // A memo no longer listed is counted where it stood among the live ones.
    qsizetype unlisted = 0;
    for (const listcheck::UnlistedMemo& m : codec.digests().unlistedMemos()) {
        const auto below =
            std::count_if(live.begin(), live.end(), [&](const LiveSlot& s) { return s.slot < m.slot; });
        bad.append(memoPlaceText(qsizetype(below) + unlisted++) + unlistedNote(m));
    }
    if (!bad.isEmpty())
        all.result = StoreResult::refused(StoreResult::Status::Unreadable,
            QStringLiteral("values that do not open: ") + bad.join(u' '),
            QStringLiteral("読み取れないメモがあります：") + bad.join(QStringLiteral("、")));
    return all;
}

StoreResult appendMemos(const std::vector<MemoText>& memos, const QString& memoKey)
{
    StoreScope scope;
    const MemoCodec codec(memoKey);
    if (!codec.canSeal())
        return noMemoKeyRefusal();
    // Not into a vault file whose memos do not all open where they are: the save would renew
    // its check, and the user is to look into the file first.
    if (codec.isVault())
        if (const AllMemos all = readAllMemos(memoKey); !all.result)
            return StoreResult::refused(all.result.status, all.result.reason,
                all.result.userText + QStringLiteral("\n何も追加していません"));
    // A list with a gap is packed first, so the new memos follow the last live one.
    if (!isCompact())
        PackList();
    // On a compact list every slot from the first free one up is free too.
    int n = FindFreeSlot();
    for (const MemoText& m : memos) {
        if (n < 0 || n > LastSlot)
            return {StoreResult::Status::NoFreeSlot, {}};
        WriteIni(ListSection, dataKey(n), codec.seal(bodyWithCrLf(m.body), Kind::Body));
        WriteIni(ListSection, titleKey(n), codec.seal(m.title, Kind::Title));
        ++n;
    }
    return scope.commit();
}

StoreResult replaceAllMemos(const std::vector<MemoText>& memos, const QString& memoKey)
{
    StoreScope scope;
    const MemoCodec codec(memoKey);
    if (!codec.canSeal())
        return noMemoKeyRefusal();
    if (memos.size() > size_t(LastSlot) + 1)
        return {StoreResult::Status::NoFreeSlot, {}};
    std::vector<MemoText> stored;
    stored.reserve(memos.size());
    for (const MemoText& m : memos)
        stored.push_back({m.title, bodyWithCrLf(m.body)});
    rewriteAll(
        stored, [&](const QString& t, Kind k) { return codec.seal(t, k); },
        ReadIni(PasswordSection, PasswordKey));
    if (const crypt::vault::Vault* vault = openVault())
        listcheck::writeFresh(*vault);
    return scope.commit();
}

StoreResult enableVault(
    const QString& classicKey, const QString& newPassword, const crypt::vault::KdfLimits& limits)
{
    StoreScope scope;
    if (fileFormat() != Format::Classic)
        return StoreResult::refused(
            StoreResult::Status::Failed, QStringLiteral("the file is a vault already"), alreadyVaultText());
    const AllMemos all = readAllMemos(classicKey);
    return sealAllUnderNewKey(scope, all.memos, newPassword, limits);
}

StoreResult disableVault(const QString& password)
{
    StoreScope scope;
    if (fileFormat() != Format::Vault)
        return StoreResult::refused(StoreResult::Status::Failed, QStringLiteral("the file is not a vault"),
            QStringLiteral("強い形式ではありません"));
    if (const QString bad = checkNewPassword(password, Format::Classic).unencodable; !bad.isEmpty())
        return StoreResult::refused(StoreResult::Status::Unreadable,
            QStringLiteral("the password has characters a classic record cannot hold"),
            notClassicPasswordText(bad));
    const AllMemos all = readAllMemos(QString());
    if (!all.result.ok())
        return all.result;
    QStringList refused;
    for (size_t i = 0; i < all.memos.size(); ++i) {
        const QString bad = checkMemo(all.memos[i].title, all.memos[i].body, Format::Classic).unencodable;
        if (!bad.isEmpty())
            refused.append(
                QStringLiteral("%1「%2」：%3").arg(memoPlaceText(qsizetype(i)), all.memos[i].title, bad));
    }
    if (!refused.isEmpty())
        return StoreResult::refused(StoreResult::Status::Unreadable,
            QStringLiteral("memos hold characters a classic file cannot hold"),
            QStringLiteral("従来の形式では保存できない文字があります：\n") + refused.join(u'\n'));
    rewriteAll(
        all.memos, [&](const QString& t, Kind) { return crypt::EncryptText(t, password); },
        crypt::EncryptText(password, crypt::RecordKey));
    listcheck::storeCheck(QString());
    StoreResult result = scope.commit();
    if (result)
        forgetVault();
    return result;
}

StoreResult changeVaultPassword(const QString& newPassword)
{
    StoreScope scope;
    const crypt::vault::Vault* old = openVault();
    if (!old)
        return noMemoKeyRefusal();
    const AllMemos all = readAllMemos(QString());
    if (!all.result.ok())
        return StoreResult::refused(StoreResult::Status::Unreadable, all.result.reason,
            all.result.userText + QStringLiteral("\nパスワードは変更されていません"));
    // At today's cost, whatever the file was made with: a file made cheap is raised here.
    return sealAllUnderNewKey(scope, all.memos, newPassword, crypt::vault::defaultLimits());
}

FileCheck checkFile(const QString& memoKey)
{
    StoreScope scan;
    FileCheck check;
    check.format = fileFormat();
    check.cost = recordCost();
    check.compact = isCompact();
    const MemoCodec codec(memoKey);
    const WalkEnd end = walkSlots(0, [](const WalkedSlot&) {});
    const std::vector<SlotRead> titles = readSlots(SlotPart::Title, false);
    for (size_t n = size_t(end.next) + 1; n < titles.size(); ++n)
        if (!titles[n].ascii || slotStateOf(titles[n].value) == SlotState::Live)
            ++check.hiddenMemos;
    if (check.hiddenMemos > 0) {
        check.hidingSlot = end.next;
        check.compact = false;
    }
    for (const LiveSlot& s : liveSlots()) {
        ++check.memos;
        const struct {
            const QString& value;
            Kind kind;
            QString key;
        } values[] = {{s.title, Kind::Title, titleKey(s.slot)}, {s.body, Kind::Body, dataKey(s.slot)}};
        for (const auto& v : values) {
            const bool ok = codec.isVault() ? codec.open(v.value, v.kind, s.slot).has_value()
                                            : classicValueValid(v.value, memoKey);
            if (!ok)
                check.problems.append(v.key);
        }
    }
    if (codec.digests().state == listcheck::Digests::State::Broken)
        check.problems.append(brokenCheckNote());
    for (const listcheck::UnlistedMemo& m : codec.digests().unlistedMemos())
        check.problems.append(titleKey(m.slot) + unlistedNote(m));
    return check;
}

QStringList listCheckFindings()
{
    StoreScope scan;
    const listcheck::Digests digests = listcheck::current();
    if (digests.state == listcheck::Digests::State::Broken)
        return {brokenCheckNote()};
    QStringList found;
    for (const listcheck::UnlistedMemo& m : digests.unlistedMemos())
        found.append(titleKey(m.slot) + unlistedNote(m));
    return found;
}

} // namespace memokura::store
