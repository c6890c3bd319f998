#include "store/memos.h"

#include "crypt/modcrypt.h"
#include "crypt/vault.h"
#include "platform/core/filestamp.h"
#include "platform/core/text.h"
#include "store/filecache.h"
#include "store/keys.h"
#include "store/listcheck.h"
#include "store/memocodec.h"
#include "store/memorules.h"
#include "store/positiontext.h"
#include "store/slotlist.h"
#include "store/wording.h"

#include <vector>

namespace memokura::store {

using crypt::vault::Kind;

namespace {

// The place in the list of the memo in slot, as users count memos: live memos below it.
qsizetype placeOf(int slot)
{
    qsizetype place = 0;
    walkSlots(0, [&](const WalkedSlot& s) {
        if (s.state == SlotState::Live && s.slot < slot)
            ++place;
    });
    return place;
}

} // namespace

// Any text counts as a record here, a damaged one too; recordState tells them apart.
bool hasPasswordRecord() { return !ReadIni(PasswordSection, PasswordKey).isEmpty(); }

namespace {

// Any title or body in the list, live, deleted or of either format.
bool holdsMemoValues()
{
    // One title or body that is not empty, or not ASCII, is enough. A list of nothing but deleted
    // marks therefore still counts as holding values.
    StoreScope scan;
    for (const SlotPart part : {SlotPart::Title, SlotPart::Data})
        for (const SlotRead& r : readSlots(part, false))
            if (!r.ascii || !r.value.isEmpty())
                return true;
    return false;
}

// Whether the file holds nothing a first run could take over: besides blank lines, sections
// and keys without a value, only the window's position and the settings. Anything else is
// someone's content (a vault whose list and record were renamed out of the way, say), and the
// password typed next must not become a record beside it.
bool holdsOnlyFirstRunContent()
{
    StoreScope scan;
    filecache::ensureCurrent();
    const auto is = [](QByteArrayView name, const QString& ours) {
        return QString::fromLatin1(name).compare(ours, Qt::CaseInsensitive) == 0;
    };
    return filecache::document().holdsOnly(
        [&](QByteArrayView section, QByteArrayView key, QByteArrayView value) {
            return value.isEmpty() || (is(section, LocationSection) && (is(key, LeftKey) || is(key, TopKey)))
                || (is(section, OptionsSection) && (is(key, AutoLockKey) || is(key, ClipboardClearKey)));
        });
}

} // namespace

RecordState recordState()
{
    const QString record = ReadIni(PasswordSection, PasswordKey);
    if (record.isEmpty()) {
        if (holdsMemoValues())
            return {RecordState::Status::Missing, memosWithoutRecordText()};
        if (!holdsOnlyFirstRunContent())
            return {RecordState::Status::Missing, contentWithoutRecordText()};
        return {};
    }
    if (!crypt::vault::isVaultRecord(record))
        return {RecordState::Status::Present, {}};
    QString damage;
    const std::optional<crypt::vault::Record> parsed = crypt::vault::parseRecord(record, &damage);
    if (!parsed)
        return {RecordState::Status::Damaged, damage};
    // A record older than what the file holds beside it is one put back from an older copy:
    // opened, it would have the file upgraded over values it cannot vouch for.
    if (const int checkVersion = listcheck::storedCheckVersion(); checkVersion > parsed->version)
        return {RecordState::Status::Damaged,
            QStringLiteral("記録は第 %1 版の形式ですが、メモの一覧の照合値は第 %2 版のものです")
                .arg(parsed->version)
                .arg(checkVersion)};
    return {RecordState::Status::Present, {}};
}

// Needs no password, since the limits stand in the record itself.
std::optional<crypt::vault::KdfLimits> recordCost()
{
    const std::optional<crypt::vault::Record> record =
        crypt::vault::parseRecord(ReadIni(PasswordSection, PasswordKey));
    if (!record)
        return std::nullopt;
    return record->limits;
}

// A classic record is the password itself, encrypted under RecordKey. A missing record and a vault
// record both give nullopt, not an empty text.
std::optional<QString> storedPassword()
{
    const QString record = ReadIni(PasswordSection, PasswordKey);
    if (record.isEmpty() || crypt::vault::isVaultRecord(record))
        return std::nullopt;
    return crypt::DecryptText(record, crypt::RecordKey);
}

// Nullopt is a refusal, while an empty string means that a vault was opened, so test the optional
// and not the text. A classic file cannot return an empty string, because an empty stored password
// matches nothing.
std::optional<QString> openStore(const QString& typed)
{
    const QString record = ReadIni(PasswordSection, PasswordKey);
    if (!crypt::vault::isVaultRecord(record)) {
        // The stored password, also when typed without the spaces at its ends: it stays the
        // key of every memo.
        const QString stored = record.isEmpty() ? QString() : crypt::DecryptText(record, crypt::RecordKey);
        if (!matchesStoredPassword(typed, stored))
            return std::nullopt;
        return stored;
    }
    const std::optional<crypt::vault::Record> parsed = crypt::vault::parseRecord(record);
    if (!parsed)
        return std::nullopt;
    std::optional<crypt::vault::Vault> vault = crypt::vault::Vault::open(*parsed, typed);
    if (!vault)
        return std::nullopt;
    // From here on openVault finds this key, for as long as the file's record stays the one
    // opened; closeStore drops it.
    keepVault(std::move(*vault));
    return QString();
}

bool isPasswordInForce(const QString& typed, const QString& memoKey)
{
    // In a classic file the memo key is the password, so it serves as the stored text. A vault
    // ignores memoKey and asks the open vault.
    if (fileFormat() == Format::Classic)
        return matchesStoredPassword(typed, memoKey);
    const crypt::vault::Vault* vault = openVault();
    return vault && vault->isPassword(typed);
}

RecordInForce recordInForce(const QString& memoKey)
{
    // Asked first, because an empty record read from a file that is absent or failed to read would
    // otherwise pass for a removed one.
    if (!readFailure().isEmpty() || platform::currentStamp(iniPath()).size < 0)
        return RecordInForce::NoFile;
    const QString record = ReadIni(PasswordSection, PasswordKey);
    if (record.isEmpty())
        return memoKey.isEmpty() ? RecordInForce::Gone : RecordInForce::Yes;
    if (crypt::vault::isVaultRecord(record)) {
        // openVault compares the file's record with the kept vault's, so it gives null when
        // another password record has taken its place. A record that still parses is then Changed,
        // one that does not is Gone.
        if (openVault())
            return RecordInForce::Yes;
        return crypt::vault::parseRecord(record) ? RecordInForce::Changed : RecordInForce::Gone;
    }
    // The cipher text differs from one write to the next: the password it holds decides.
    QString stored = crypt::DecryptText(record, crypt::RecordKey);
    // Compared without trimming: openStore hands out the stored text itself, spaces at its ends
    // included.
    const bool same = !memoKey.isEmpty() && stored == memoKey;
    platform::wipe(stored);
    return same ? RecordInForce::Yes : RecordInForce::Changed;
}

// The empty string for a vault agrees with what openStore returns for one.
QString memoKeyFor(const QString& password) { return fileFormat() == Format::Classic ? password : QString(); }

void closeStore() { forgetVault(); }

StoreResult writePasswordRecord(const QString& password)
{
    return WriteIni(PasswordSection, PasswordKey, crypt::EncryptText(password, crypt::RecordKey));
}

StoreResult writeFirstPasswordRecord(const QString& password)
{
    StoreScope scope;
    if (const QString failed = readFailure(); !failed.isEmpty())
        return {StoreResult::Status::Conflict, failed};
    // A volume mounted or a sync finished while the prompt was open: that record stays.
    if (hasPasswordRecord())
        return {StoreResult::Status::Conflict,
            QStringLiteral("a password record appeared in the file while the prompt was open")};
    if (const RecordState state = recordState(); state.status != RecordState::Status::FirstRun)
        return {StoreResult::Status::Conflict, state.why};
    filecache::makeFileAnew();
    writePasswordRecord(password);
    return scope.commit();
}

std::optional<QString> readableBody(int slot, const QString& memoKey)
{
    StoreScope scan;
    const MemoCodec codec(memoKey);
    // The title has to open too, or the body is withheld. In a classic file this test always
    // passes.
    if (!codec.open(ReadIni(ListSection, titleKey(slot)), Kind::Title, slot))
        return std::nullopt;
    return codec.open(ReadIni(ListSection, dataKey(slot)), Kind::Body, slot);
}

StoreResult updateMemo(int slot, const QString& title, const QString& body, const QString& memoKey)
{
    StoreScope scope;
    const MemoCodec codec(memoKey);
    if (!codec.canSeal())
        return noMemoKeyRefusal();
    // A value that does not belong where it is stays as found, for the user to look into.
    if (codec.isVault()
        && (!codec.open(ReadIni(ListSection, titleKey(slot)), Kind::Title, slot)
            || !codec.open(ReadIni(ListSection, dataKey(slot)), Kind::Body, slot)))
        return {StoreResult::Status::Unreadable,
            QStringLiteral("読み取れないメモなので上書きしません：") + memoPlaceText(placeOf(slot))};
    WriteIni(ListSection, titleKey(slot), codec.seal(title, Kind::Title));
    WriteIni(ListSection, dataKey(slot), codec.seal(bodyWithCrLf(body), Kind::Body));
    return scope.commit();
}

// The values are kept as stored, undecrypted, for stillPicked to compare with the file. A classic
// memo written again with the same text gets other cipher text and so counts as changed.
PickedMemo pickMemo(int slot)
{
    StoreScope scan;
    return {slot, ReadIni(ListSection, titleKey(slot)), ReadIni(ListSection, dataKey(slot))};
}

// Decrypts the text taken at picking and does not read the slot again, so a later change of the
// slot does not show here. The format and vault are those in force now: once the record changes, a
// picked vault body no longer opens.
std::optional<QString> pickedBody(const PickedMemo& memo, const QString& memoKey)
{
    if (memo.slot < 0)
        return std::nullopt;
    if (fileFormat() == Format::Classic)
        return memoKey.isEmpty() ? std::nullopt : std::optional(crypt::DecryptText(memo.storedBody, memoKey));
    const crypt::vault::Vault* vault = openVault();
    if (!vault)
        return std::nullopt;
    return vault->open(QStringView(memo.storedBody), Kind::Body);
}

namespace {

// The first of candidates (indices into entries) whose slot holds exactly the stored texts.
int storedAmong(
    const QList<ListEntry>& entries, const std::vector<qsizetype>& candidates, const PickedMemo& memo)
{
    if (memo.slot < 0)
        return -1;
    // One look at the file for every candidate.
    StoreScope scan;
    for (const qsizetype i : candidates) {
        const PickedMemo now = pickMemo(entries[i].slot);
        if (now.storedTitle == memo.storedTitle && now.storedBody == memo.storedBody)
            return int(i);
    }
    return -1;
}

bool holdsBody(int slot, const QString& body, const QString& memoKey)
{
    std::optional<QString> now = readableBody(slot, memoKey);
    const bool same = now && *now == body;
    if (now)
        platform::wipe(*now);
    return same;
}

} // namespace

int findPicked(const QList<ListEntry>& entries, const SelectedMemo& memo, const QString& memoKey)
{
    std::vector<qsizetype> candidates;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].title == memo.title)
            candidates.push_back(i);
    if (candidates.empty())
        return -1;
    if (memo.stored.slot >= 0) {
        if (const int i = storedAmong(entries, candidates, memo.stored); i >= 0)
            return i;
        if (std::optional<QString> body = pickedBody(memo.stored, memoKey)) {
            int found = -1;
            for (const qsizetype i : candidates)
                if (found < 0 && holdsBody(entries[i].slot, *body, memoKey))
                    found = int(i);
            platform::wipe(*body);
            if (found >= 0)
                return found;
        }
    }
    return int(candidates[size_t(qMin(memo.rank, int(candidates.size()) - 1))]);
}

int findStored(const QList<ListEntry>& entries, const PickedMemo& memo)
{
    if (memo.slot < 0)
        return -1;
    // Its own slot first: in most cases nothing moved.
    std::vector<qsizetype> order;
    order.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].slot == memo.slot)
            order.insert(order.begin(), i);
        else
            order.push_back(i);
    return storedAmong(entries, order, memo);
}

namespace {

// Inside the command's scope: whether the slot still holds the picked memo.
bool stillPicked(const PickedMemo& memo)
{
    // An empty title or the deleted mark is refused even if the slot still holds it, since neither
    // is a memo.
    return memo.slot >= 0 && !memo.storedTitle.isEmpty() && memo.storedTitle != DeletedMark
        && ReadIni(ListSection, titleKey(memo.slot)) == memo.storedTitle
        && ReadIni(ListSection, dataKey(memo.slot)) == memo.storedBody;
}

StoreResult changedElsewhere()
{
    return {StoreResult::Status::ChangedElsewhere,
        QStringLiteral("the slot no longer holds the memo that was picked")};
}

} // namespace

StoreResult updateMemo(
    const PickedMemo& memo, const QString& title, const QString& body, const QString& memoKey)
{
    StoreScope scope;
    if (!stillPicked(memo))
        return changedElsewhere();
    // The inner call opens a scope of its own. Nested in this one, it leaves the save to the
    // outermost commit below, so the comparison and the writes belong to one operation.
    if (StoreResult r = updateMemo(memo.slot, title, body, memoKey); !r)
        return r;
    return scope.commit();
}

StoreResult deleteMemo(const PickedMemo& memo)
{
    StoreScope scope;
    // The slot number alone does not identify the memo: by now another one may stand there, and it
    // would be deleted instead.
    if (!stillPicked(memo))
        return changedElsewhere();
    if (StoreResult r = deleteMemo(memo.slot); !r)
        return r;
    return scope.commit();
}

StoreResult addMemo(const QString& title, const QString& body, const QString& memoKey)
{
    StoreScope scope;
    // Sealed under this run's key, a memo in a file of another password never opens there. A
    // file that cannot be read is refused by the write itself, with its reason.
    if (const RecordInForce state = recordInForce(memoKey);
        state == RecordInForce::Changed || state == RecordInForce::Gone)
        return StoreResult::refused(StoreResult::Status::Unreadable,
            QStringLiteral("the password record is not the one in force"),
            QStringLiteral("パスワードがほかの場所で変更されたので保存していません。\n"
                           "入力した内容はこのまま残っています。"));
    // Said before the key is looked at: a vault's key cannot seal into a file that is not there.
    if (filecache::goneSinceRead())
        return filecache::refuseWhileGone();
    const MemoCodec codec(memoKey);
    if (!codec.canSeal())
        return noMemoKeyRefusal();
    int n = FindFreeSlot();
    if (n < 0)
        return {StoreResult::Status::NoFreeSlot, {}};
    WriteIni(ListSection, dataKey(n), codec.seal(bodyWithCrLf(body), Kind::Body));
    n = FindFreeSlot();
    WriteIni(ListSection, titleKey(n), codec.seal(title, Kind::Title));
    return scope.commit();
}

StoreResult deleteMemo(int slot)
{
    StoreScope scope;
    // The mark is needed because an empty title would end the list here and hide the memos behind
    // it. Neither value is sealed, so deleting takes no memo key.
    WriteIni(ListSection, titleKey(slot), DeletedMark);
    WriteIni(ListSection, dataKey(slot), QString());
    // Packing runs inside the scope, after the mark is set, so that both go into one save.
    PackList();
    return scope.commit();
}

StoreResult compactList()
{
    // A list that is compact already is left alone and reported as a success without any write.
    if (isCompact())
        return {};
    return PackList();
}

std::optional<StoredPosition> storedPosition()
{
    const QString left = ReadIni(LocationSection, LeftKey);
    const QString top = ReadIni(LocationSection, TopKey);
    // Half a position is treated as none.
    if (left.isEmpty() || top.isEmpty())
        return std::nullopt;
    return StoredPosition{readPositionNumber(left), readPositionNumber(top)};
}

StoreResult writePosition(float left, float top)
{
    // One scope for both coordinates, so that a new left is not saved apart from its top.
    StoreScope scope;
    WriteIni(LocationSection, LeftKey, positionText(left));
    WriteIni(LocationSection, TopKey, positionText(top));
    return scope.commit();
}

} // namespace memokura::store
