#pragma once
#include <QString>
#include <QStringList>

#include "store/settings.h"

namespace memokura::store {

// Title of a deleted slot; no cipher text can equal it, the tilde is not in the alphabet.
extern const QString DeletedMark;

// Slots 0 to 99,999,999 exist; no scan looks beyond.
constexpr int LastSlot = 99'999'999;

// Decrypted titles of the live slots in slot order, up to the end of the list.
QStringList liveTitles(const QString& memoKey);

// A listed memo: its decrypted title and the slot it lives in.
struct ListEntry {
    int slot;
    QString title;
};
// The live slots in slot order, up to the end of the list, each with its own slot number, so
// an entry names its memo also in a list that is not compact.
QList<ListEntry> listEntries(const QString& memoKey);

// Whether no deleted slot lies below a live one.
bool isCompact();

// Moves the live memos down to fill the slots from 0 and retires the stale copies above,
// as one atomic save. Lets pending events run once first. Returns whether the save reached
// the disk (inside an outer StoreScope: saved, the outer scope reports).
StoreResult PackList();

// Marks deleted every live slot from `from` up to the end of the list: after the live memos
// were written down into the slots below `from`, these are their stale copies. Meant for
// the caller's StoreScope.
void retireSlotsFrom(int from);

// First slot that is deleted or ends the list; -1 when every slot up to lastSlot is live.
int FindFreeSlot(int lastSlot = LastSlot);

} // namespace memokura::store
