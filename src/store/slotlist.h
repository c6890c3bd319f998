#pragma once
#include <QString>
#include <QStringList>

#include <type_traits>
#include <vector>

#include "store/keys.h"
#include "store/settings.h"
#include "store/slotaccess.h"

namespace memokura::store {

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

// A slot as a walk over the list sees it. title is its title's stored bytes when ascii; a
// title outside ASCII, as only a hand edit leaves it, is read as text (ReadIni) instead.
struct WalkedSlot {
    int slot;
    SlotState state; // Deleted or Live: the walk ends at the first End
    QByteArrayView title;
    bool ascii;
};
// Where a walk stopped: at the end of the list (the slot that ends it, or LastSlot + 1), or
// when its visitor asked, at the slot after the last one visited.
struct WalkEnd {
    int next;
    bool atEnd;
};
// The state of a slot, and its title's bytes, from titles as readSlots gave them where they
// reach (nullptr: read each slot by itself).
WalkedSlot examineSlot(int slot, const std::vector<SlotRead>* titles = nullptr);

// Visits every slot from `from` up to the end of the list in slot order. The visitor takes a
// WalkedSlot and may return false to stop after that slot. Every walk over the list is this
// one, so all of them agree on where the list ends and which slots are memos.
template <class Visit>
WalkEnd walkSlots(int from, Visit&& visit, const std::vector<SlotRead>* titles = nullptr)
{
    for (int n = from; n <= LastSlot; ++n) {
        const WalkedSlot s = examineSlot(n, titles);
        if (s.state == SlotState::End)
            return {n, true};
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const WalkedSlot&>, bool>) {
            if (!visit(s))
                return {n + 1, false};
        } else {
            visit(s);
        }
    }
    return {LastSlot + 1, true};
}

} // namespace memokura::store
