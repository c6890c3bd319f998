#pragma once
#include <QByteArrayView>

#include <vector>

#include "store/keys.h"
#include "store/storeresult.h"

// The list's slots by number: slot N's title or body, the keys TitleN and DataN of the List
// section. Each key is found by name once per parse and reached by number after, for walks
// over tens of thousands of slots that a table of names would visit at random.
namespace memokura::store {

// ReadIni of the slot's key as its stored bytes, when those are ASCII and so read as
// themselves (false otherwise). The view holds until the key is written or the outermost
// scope ends.
bool readSlotAscii(SlotPart part, int slot, QByteArrayView& value);
// readSlotAscii, and inside a scope, for re-keying thousands of values where they lie, in
// *writable the value's bytes when a value as long can replace them in place (null
// otherwise). Once they are given it counts as a write: what they hold at commit is saved.
// Only printable ASCII may be written there, as cipher text is.
bool readSlotAsciiWritable(SlotPart part, int slot, QByteArrayView& value, char** writable);
// readSlotAscii of every slot of a part from 0 up to the last whose key the file has, read
// side by side on the processor's cores: a walk over tens of thousands of slots would wait on
// memory at each one. Entry N is slot N. With inPlace, inside a scope, inPlace is where
// readSlotAsciiWritable would give the bytes writable (-1 where it would not); they are taken
// with claimSlotBytes. Nothing may be written between the read and the use of its entries.
struct SlotRead {
    QByteArrayView value; // when ascii; holds as readSlotAscii's view does
    qsizetype inPlace = -1;
    bool ascii = false;
};
std::vector<SlotRead> readSlots(SlotPart part, bool inPlace);
// The writable bytes of a SlotRead, which then count as written, as readSlotAsciiWritable's do.
char* claimSlotBytes(qsizetype inPlace);
// WriteIni(to's key, ReadIni(from's key)), moving the stored bytes as they are where that
// gives the same file, as it does for every value the program writes.
StoreResult copySlotValue(SlotPart part, int from, int to);

} // namespace memokura::store
