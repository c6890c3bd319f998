#include "store/listcheck.h"

#include <cstring>
#include <optional>

#include "platform/core/text.h"
#include "store/memocodec.h"
#include "store/seenfiles.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "store/storescope.h"

namespace memokura::store::listcheck {
namespace {

using crypt::vault::Vault;

constexpr qsizetype DigestBytes = Vault::DigestBytes;
constexpr qsizetype SlotBytes = 2 * DigestBytes;

// What the outermost scope under way knows of the check: read at its first write of a slot.
struct Pending {
    bool begun = false;
    bool active = false; // a current vault file whose check opened: following the writes
    bool broken = false; // a current vault file whose check did not open
    bool unlisted = false; // the check has memos that the list no longer lists
    bool written = false; // a slot was written
    bool fresh = false; // writeFresh has written the whole check itself
    int unfollowedWrites = 0; // the check's own writes, and the upgrade's, taken in at once
    QByteArray bytes;
    QByteArray checkedFileId; // the file whose check opened, and its generation
    quint64 generation = 0;
    QByteArray savedFileId; // what the save writes: the file and the generation of its check
    std::optional<quint64> savedGeneration;
    std::optional<Vault> upgraded;
};

Pending& pending()
{
    static Pending p;
    return p;
}

qsizetype offsetOf(SlotPart part, int slot)
{
    return qsizetype(slot) * SlotBytes + (part == SlotPart::Title ? 0 : DigestBytes);
}

// The record's vault when this run holds its key and it is of the current version.
const Vault* currentVault()
{
    const Vault* vault = openVault();
    return vault && vault->record().version >= crypt::vault::Record::CurrentVersion ? vault : nullptr;
}

// The check last opened as the file holds it, and what from: a start asks for it twice
// (what it finds, then the list), and each opening is milliseconds of base64 and MAC at
// 10,000 memos.
struct Remembered {
    Opening::OpenedFrom from;
    std::optional<Digests> digests;
};
Remembered& remembered()
{
    static Remembered last{Opening::OpenedFrom{}, std::nullopt};
    return last;
}

Opening::OpenedFrom openedFrom(const Vault& vault, const QString& check)
{
    return {fileGeneration(), qHash(check), vault.record().fileId, vault.record().verifier};
}

const QByteArray& emptyDigest()
{
    static const QByteArray empty = Vault::digest({});
    return empty;
}

const QByteArray& deletedDigest()
{
    static const QByteArray deleted = Vault::digest(DeletedMarkBytes);
    return deleted;
}

bool holdsMemoIn(QByteArrayView bytes, int slot)
{
    if (slot < 0 || slot >= int(bytes.size() / SlotBytes))
        return false;
    const QByteArrayView title = bytes.sliced(offsetOf(SlotPart::Title, slot), DigestBytes);
    return title != QByteArrayView(emptyDigest()) && title != QByteArrayView(deletedDigest());
}

// The slots the check has a memo in that the file's list does not list: marked deleted below
// its end, or past it.
std::vector<UnlistedMemo> unlistedIn(QByteArrayView bytes)
{
    std::vector<UnlistedMemo> out;
    const int end = walkSlots(0, [&](const WalkedSlot& s) {
        if (s.state == SlotState::Deleted && holdsMemoIn(bytes, s.slot))
            out.push_back({s.slot, true});
    }).next;
    for (int slot = end; slot < int(bytes.size() / SlotBytes); ++slot)
        if (holdsMemoIn(bytes, slot))
            out.push_back({slot, false});
    return out;
}

// Reads the file's check once per outermost scope, before the scope's first write of a slot,
// so that what the list held before the operation is what it is compared with.
void readCheckOnce()
{
    Pending& p = pending();
    if (p.begun)
        return;
    p.begun = true;
    const Vault* vault = currentVault();
    if (!vault)
        return;
    std::optional<Vault::ListCheck> check = vault->openListCheck(storedCheck());
    if (!check) {
        p.broken = true;
        return;
    }
    p.active = true;
    p.bytes = std::move(check->digests);
    p.checkedFileId = vault->record().fileId;
    p.generation = check->generation;
    // A memo marked deleted or cut off by hand would be packed away or written over, and the
    // renewed check would then agree with its loss.
    p.unlisted = !unlistedIn(p.bytes).empty();
}

void coverSlots(QByteArray& bytes, int count)
{
    while (bytes.size() < qsizetype(count) * SlotBytes)
        bytes += emptyDigest();
}

// A slot's value as stored, as the check takes it.
QByteArray storedValue(SlotPart part, int slot)
{
    QByteArrayView ascii;
    if (readSlotAscii(part, slot, ascii))
        return ascii.toByteArray();
    return ReadIni(ListSection, slotKey(part, slot)).toUtf8();
}

// Well below the longest value a key may hold.
constexpr qsizetype PieceChars = 60000;

// Whether a write of a slot just made is one the check takes in; notes that one was made.
bool followsWrite()
{
    Pending& p = pending();
    if (!StoreScope::anyOpen() || p.unfollowedWrites > 0)
        return false;
    readCheckOnce();
    p.written = true;
    return p.active;
}

} // namespace

QString storedCheck()
{
    QString check;
    for (int piece = 0;; ++piece) {
        const QString part = ReadIni(PasswordSection, listCheckKey(piece));
        if (part.isEmpty())
            return check;
        check += part;
    }
}

int storedCheckVersion() { return Vault::listCheckVersion(storedCheck()); }

void storeCheck(const QString& check)
{
    Pending& p = pending();
    ++p.unfollowedWrites;
    int piece = 0;
    for (qsizetype at = 0; at < check.size(); at += PieceChars, ++piece)
        WriteIni(PasswordSection, listCheckKey(piece), check.mid(at, PieceChars));
    for (; !ReadIni(PasswordSection, listCheckKey(piece)).isEmpty(); ++piece)
        WriteIni(PasswordSection, listCheckKey(piece), QString());
    --p.unfollowedWrites;
}

bool Digests::fits(SlotPart part, int slot, QByteArrayView stored) const
{
    if (state == State::None)
        return true;
    if (state == State::Broken || slot < 0 || slot >= slotCount())
        return false;
    return Vault::hasDigest(stored, QByteArrayView(m_bytes).sliced(offsetOf(part, slot), DigestBytes));
}

int Digests::slotCount() const { return int(m_bytes.size() / SlotBytes); }

std::vector<UnlistedMemo> Digests::unlistedMemos() const
{
    if (state != State::Verified)
        return {};
    return unlistedIn(m_bytes);
}

void beforeSlotWrite()
{
    if (StoreScope::anyOpen() && pending().unfollowedWrites == 0)
        readCheckOnce();
}

Digests current()
{
    Digests d;
    const Pending& p = pending();
    if (StoreScope::anyOpen() && p.begun && (p.active || p.broken)) {
        d.state = p.active ? Digests::State::Verified : Digests::State::Broken;
        d.m_bytes = p.bytes;
        d.generation = p.generation;
        return d;
    }
    const Vault* vault = currentVault();
    if (!vault)
        return d;
    const QString check = storedCheck();
    const Opening::OpenedFrom from = openedFrom(*vault, check);
    auto& [last, digests] = remembered();
    if (!digests || !(last == from)) {
        digests = Digests::opened(*vault, check);
        last = from;
    }
    return *digests;
}

Digests Digests::opened(const Vault& vault, const QString& check)
{
    Digests d;
    std::optional<Vault::ListCheck> opened = vault.openListCheck(check);
    d.state = opened ? Digests::State::Verified : Digests::State::Broken;
    if (opened) {
        d.m_bytes = std::move(opened->digests);
        d.generation = opened->generation;
    }
    return d;
}

Opening::Opening()
{
    const Pending& p = pending();
    const Vault* vault = currentVault();
    if ((StoreScope::anyOpen() && p.begun && (p.active || p.broken)) || !vault) {
        m_ready = current();
        return;
    }
    const QString check = storedCheck();
    m_from = openedFrom(*vault, check);
    if (const auto& [last, digests] = remembered(); digests && last == *m_from) {
        m_ready = digests;
        m_from.reset();
        return;
    }
    m_aside = std::make_unique<platform::OnTheSide<Digests>>(
        [vault, check] { return Digests::opened(*vault, check); });
}

Opening::~Opening() = default;
Opening::Opening(Opening&&) noexcept = default;
Opening& Opening::operator=(Opening&&) noexcept = default;

Digests Opening::take()
{
    if (m_aside) {
        m_ready = m_aside->take();
        m_aside.reset();
        remembered() = {*m_from, m_ready};
    }
    return m_ready.value_or(Digests());
}

void slotWritten(SlotPart part, int slot, QByteArrayView stored)
{
    if (!followsWrite() || slot < 0)
        return;
    QByteArray& bytes = pending().bytes;
    coverSlots(bytes, slot + 1);
    const QByteArray digest = Vault::digest(stored);
    std::memcpy(bytes.data() + offsetOf(part, slot), digest.constData(), size_t(DigestBytes));
}

void slotCopied(SlotPart part, int from, int to)
{
    if (!followsWrite() || from < 0 || to < 0)
        return;
    QByteArray& bytes = pending().bytes;
    coverSlots(bytes, std::max(from, to) + 1);
    std::memmove(
        bytes.data() + offsetOf(part, to), bytes.constData() + offsetOf(part, from), size_t(DigestBytes));
}

QByteArray digestsOfList()
{
    QByteArray bytes;
    walkSlots(0, [&](const WalkedSlot& s) {
        bytes += Vault::digest(storedValue(SlotPart::Title, s.slot));
        bytes += Vault::digest(storedValue(SlotPart::Data, s.slot));
    });
    return bytes;
}

namespace {

crypt::vault::Kind kindOf(SlotPart part)
{
    return part == SlotPart::Title ? crypt::vault::Kind::Title : crypt::vault::Kind::Body;
}

// The keys of the live slots' values that do not open under vault.
QStringList valuesNotOpening(const Vault& vault)
{
    QStringList bad;
    const Vault::Readable keep(vault);
    walkSlots(0, [&](const WalkedSlot& s) {
        if (s.state != SlotState::Live)
            return;
        for (const SlotPart part : {SlotPart::Title, SlotPart::Data}) {
            std::optional<QString> text = vault.open(QByteArrayView(storedValue(part, s.slot)), kindOf(part));
            if (!text)
                bad.append(slotKey(part, s.slot));
            else
                platform::wipe(*text);
        }
    });
    return bad;
}

// What does not verify in a file of an earlier version under its own record: values that do
// not open, and from version 2 on a check that does not open, values that are not what it
// has for their slot, and memos it has that the list does not list.
QStringList unverifiedUnder(const Vault& old)
{
    QStringList bad = valuesNotOpening(old);
    if (old.record().version < 2)
        return bad;
    const std::optional<Vault::ListCheck> check = old.openListCheck(storedCheck());
    if (!check) {
        bad.append(listCheckKey(0));
        return bad;
    }
    const QByteArrayView digests(check->digests);
    walkSlots(0, [&](const WalkedSlot& s) {
        for (const SlotPart part : {SlotPart::Title, SlotPart::Data}) {
            if (s.state == SlotState::Deleted && part == SlotPart::Data)
                continue;
            const QString key = slotKey(part, s.slot);
            const qsizetype at = offsetOf(part, s.slot);
            if (!bad.contains(key)
                && (at + DigestBytes > digests.size()
                    || Vault::digest(storedValue(part, s.slot)) != digests.sliced(at, DigestBytes)))
                bad.append(key);
        }
    });
    for (const UnlistedMemo& m : unlistedIn(digests))
        if (!bad.contains(titleKey(m.slot)))
            bad.append(titleKey(m.slot));
    return bad;
}

StoreResult unreadableValues(const QStringList& keys)
{
    return StoreResult::refused(StoreResult::Status::Unreadable,
        QStringLiteral("values that do not open: ") + keys.join(u' '),
        QStringLiteral("読み取れない値があるので、書き込みません：") + keys.join(QStringLiteral("、")));
}

} // namespace

StoreResult writeFresh(const Vault& vault)
{
    // A check vouches for what it was made over: only values that open under its key.
    if (const QStringList bad = valuesNotOpening(vault); !bad.isEmpty())
        return unreadableValues(bad);
    Pending& p = pending();
    // Above any this machine remembers for the file, for a file that had none of its own.
    const quint64 generation =
        std::max(p.generation, seenfiles::generationOf(vault.record().fileId).value_or(0)) + 1;
    storeCheck(vault.listCheck(digestsOfList(), generation));
    p.fresh = true;
    p.savedFileId = vault.record().fileId;
    p.savedGeneration = generation;
    return {};
}

StoreResult beforeSave()
{
    Pending& p = pending();
    if (p.fresh)
        return {};
    if ((p.broken || p.unlisted) && p.written)
        return {StoreResult::Status::Unreadable,
            QStringLiteral("メモの一覧がその照合値と合わないので、書き込みません")};
    // Each save of the memos raises the generation; a save of the position or an option
    // leaves the check as it is, since neither is under it.
    if (p.active && p.written) {
        // Unless the operation turned the file classic.
        if (const Vault* vault = currentVault()) {
            ++p.unfollowedWrites;
            storeCheck(vault->listCheck(p.bytes, p.generation + 1));
            --p.unfollowedWrites;
            p.savedFileId = vault->record().fileId;
            p.savedGeneration = p.generation + 1;
        }
        return {};
    }
    // A file of an earlier version is upgraded by its next save, whatever that save is for:
    // every value is sealed anew for the current version, which no earlier record opens, and
    // the list gets a check of the current version. Only when every value verified under the
    // rules of its own version: one that does not may be a value moved from another slot, and
    // the new check would then vouch for it where it lies.
    const Vault* old = openVault();
    if (!old || old->record().version >= crypt::vault::Record::CurrentVersion)
        return {};
    if (const QStringList bad = unverifiedUnder(*old); !bad.isEmpty())
        return unreadableValues(bad);
    Vault up = old->upgraded();
    ++p.unfollowedWrites;
    {
        const Vault::Readable keepOld(*old), keepNew(up);
        walkSlots(0, [&](const WalkedSlot& s) {
            if (s.state != SlotState::Live)
                return;
            for (const SlotPart part : {SlotPart::Title, SlotPart::Data}) {
                std::optional<QString> text =
                    old->open(QByteArrayView(storedValue(part, s.slot)), kindOf(part));
                if (!text)
                    continue; // not after the check above
                WriteIni(ListSection, slotKey(part, s.slot), up.seal(*text, kindOf(part)));
                platform::wipe(*text);
            }
        });
    }
    WriteIni(PasswordSection, PasswordKey, crypt::vault::recordText(up.record()));
    --p.unfollowedWrites;
    if (StoreResult r = writeFresh(up); !r)
        return r;
    p.upgraded = std::move(up);
    return {};
}

void endScope(bool saved)
{
    Pending& p = pending();
    if (saved && p.upgraded)
        keepVault(std::move(*p.upgraded));
    if (saved && p.savedGeneration) {
        // A new key makes a new file: the copies under the old one are older than this save.
        if (!p.checkedFileId.isEmpty() && p.checkedFileId != p.savedFileId)
            seenfiles::remember(p.checkedFileId, p.generation + 1, iniPath());
        seenfiles::remember(p.savedFileId, *p.savedGeneration, iniPath());
    }
    p = Pending();
}

} // namespace memokura::store::listcheck
