#include "store/slotlist.h"

#include "platform/core/events.h"
#include "store/keys.h"
#include "store/memocodec.h"
#include "store/settings.h"

namespace memokura::store {
namespace {

QString title(int slot) { return ReadIni(ListSection, titleKey(slot)); }

constexpr QByteArrayView DeletedBytes("~~~~~~~~~~");

// What a slot is, told from its title's stored bytes without decoding them: scans of the
// list look at every slot of tens of thousands.
enum class Slot { End, Deleted, Live };

Slot slotAt(int slot)
{
    QByteArrayView raw;
    // Bytes outside ASCII are neither empty nor the mark.
    if (!readSlotAscii(SlotPart::Title, slot, raw))
        return Slot::Live;
    return raw.isEmpty() ? Slot::End : raw == DeletedBytes ? Slot::Deleted : Slot::Live;
}

} // namespace

const QString DeletedMark = QStringLiteral("~~~~~~~~~~");

QList<ListEntry> listEntries(const QString& memoKey)
{
    StoreScope scan;
    const MemoCodec codec(memoKey);
    QList<ListEntry> entries;
    // Read side by side, gathered as stored bytes, then opened together on the cores: a
    // start-up opens thousands.
    const std::vector<SlotRead> reads = readSlots(SlotPart::Title, false);
    auto titleAt = [&](int n, QByteArrayView& raw) {
        if (size_t(n) >= reads.size())
            return readSlotAscii(SlotPart::Title, n, raw);
        raw = reads[size_t(n)].value;
        return reads[size_t(n)].ascii;
    };
    std::vector<QByteArrayView> stored;
    std::vector<qsizetype> storedFor; // the entry of each
    for (int n = 0; n <= LastSlot; ++n) {
        QByteArrayView raw;
        if (titleAt(n, raw)) {
            if (raw.isEmpty())
                break;
            if (raw == DeletedBytes)
                continue;
            storedFor.push_back(entries.size());
            stored.push_back(raw);
            entries.append({n, QString()});
            continue;
        }
        // Bytes outside ASCII, as only a hand edit leaves them: opened here, as text.
        entries.append({n, codec.open(title(n), crypt::vault::Kind::Title).value_or(UnreadableTitle)});
    }
    QStringList titles = codec.openTitles(stored);
    for (size_t i = 0; i < stored.size(); ++i)
        entries[storedFor[i]].title = std::move(titles[qsizetype(i)]);
    return entries;
}

QStringList liveTitles(const QString& memoKey)
{
    QStringList titles;
    for (ListEntry& e : listEntries(memoKey))
        titles.append(std::move(e.title));
    return titles;
}

bool isCompact()
{
    StoreScope scan;
    bool sawDeleted = false;
    for (int n = 0; n <= LastSlot; ++n) {
        const Slot state = slotAt(n);
        if (state == Slot::End)
            break;
        if (state == Slot::Deleted)
            sawDeleted = true;
        else if (sawDeleted)
            return false;
    }
    return true;
}

StoreResult PackList()
{
    platform::processPendingEvents();
    StoreScope pack;
    // Pass 1: every live memo is written into the next slot to fill, also when that is its own.
    // Title and body move as stored bytes: they are never looked at, only moved.
    int w = 0;
    for (int r = 0; r <= LastSlot; ++r) {
        const Slot state = slotAt(r);
        if (state == Slot::End)
            break;
        if (state == Slot::Deleted)
            continue;
        copySlotValue(SlotPart::Title, r, w);
        copySlotValue(SlotPart::Data, r, w);
        ++w;
    }
    // Pass 2: what is still live from w up is a copy that pass 1 has moved down.
    retireSlotsFrom(w);
    return pack.commit();
}

void retireSlotsFrom(int from)
{
    for (int k = from; k <= LastSlot; ++k) {
        const Slot state = slotAt(k);
        if (state == Slot::End)
            break;
        if (state == Slot::Deleted)
            continue;
        WriteIni(ListSection, titleKey(k), DeletedMark);
        WriteIni(ListSection, dataKey(k), QString());
    }
}

int FindFreeSlot(int lastSlot)
{
    StoreScope scan;
    for (int n = 0; n <= lastSlot; ++n)
        if (slotAt(n) != Slot::Live)
            return n;
    return -1;
}

} // namespace memokura::store
