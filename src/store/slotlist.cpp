#include "store/slotlist.h"

#include "platform/core/events.h"
#include "store/memocodec.h"

namespace memokura::store {

WalkedSlot examineSlot(int slot, const std::vector<SlotRead>* titles)
{
    WalkedSlot s{slot, SlotState::Live, {}, false};
    if (titles && size_t(slot) < titles->size()) {
        s.title = (*titles)[size_t(slot)].value;
        s.ascii = (*titles)[size_t(slot)].ascii;
    } else {
        s.ascii = readSlotAscii(SlotPart::Title, slot, s.title);
    }
    // Stored bytes are told apart without decoding them: walks look at every slot of tens of
    // thousands. Bytes outside ASCII are neither empty nor the mark.
    s.state = s.ascii ? slotStateOf(s.title) : SlotState::Live;
    return s;
}

QList<ListEntry> listEntries(const QString& memoKey)
{
    StoreScope scan;
    // The check opens beside the walk, which only reads.
    const MemoCodec codec(memoKey, MemoCodec::CheckOpening::Aside);
    QList<ListEntry> entries;
    // Read side by side, gathered as stored bytes, then opened together on the cores: a
    // start-up opens thousands.
    const std::vector<SlotRead> reads = readSlots(SlotPart::Title, false);
    std::vector<QByteArrayView> stored;
    std::vector<qsizetype> storedFor; // the entry of each
    std::vector<int> slotOf; // the slot of each
    walkSlots(
        0,
        [&](const WalkedSlot& s) {
            if (s.state == SlotState::Deleted)
                return;
            if (s.ascii) {
                storedFor.push_back(entries.size());
                stored.push_back(s.title);
                slotOf.push_back(s.slot);
                entries.append({s.slot, QString()});
                return;
            }
            // Bytes outside ASCII, as only a hand edit leaves them: opened here, as text.
            entries.append({s.slot,
                codec.open(ReadIni(ListSection, titleKey(s.slot)), crypt::vault::Kind::Title, s.slot)
                    .value_or(UnreadableTitle)});
        },
        &reads);
    QStringList titles = codec.openTitles(stored, slotOf);
    for (size_t i = 0; i < stored.size(); ++i)
        entries[storedFor[i]].title = std::move(titles[qsizetype(i)]);
    return entries;
}

bool isCompact()
{
    StoreScope scan;
    bool sawDeleted = false;
    bool compact = true;
    walkSlots(0, [&](const WalkedSlot& s) {
        if (s.state == SlotState::Deleted)
            sawDeleted = true;
        else if (sawDeleted)
            compact = false;
        return compact;
    });
    return compact;
}

StoreResult PackList()
{
    platform::processPendingEvents();
    StoreScope pack;
    // Pass 1: every live memo is written into the next slot to fill, also when that is its own.
    // Title and body move as stored bytes: they are never looked at, only moved.
    int w = 0;
    walkSlots(0, [&](const WalkedSlot& s) {
        if (s.state == SlotState::Deleted)
            return;
        copySlotValue(SlotPart::Title, s.slot, w);
        copySlotValue(SlotPart::Data, s.slot, w);
        ++w;
    });
    // Pass 2: what is still live from w up is a copy that pass 1 has moved down.
    retireSlotsFrom(w);
    return pack.commit();
}

void retireSlotsFrom(int from)
{
    walkSlots(from, [](const WalkedSlot& s) {
        if (s.state == SlotState::Deleted)
            return;
        WriteIni(ListSection, titleKey(s.slot), DeletedMark);
        WriteIni(ListSection, dataKey(s.slot), QString());
    });
}

int FindFreeSlot(int lastSlot)
{
    StoreScope scan;
    int found = -1;
    const WalkEnd end = walkSlots(0, [&](const WalkedSlot& s) {
        if (s.slot > lastSlot)
            return false;
        if (s.state == SlotState::Deleted)
            found = s.slot;
        return found < 0;
    });
    if (found >= 0)
        return found;
    return end.atEnd && end.next <= lastSlot ? end.next : -1;
}

} // namespace memokura::store
