#include <QAbstractItemModel>
#include <QComboBox>

#include "dialogs/runstate.h"
#include "mainwin/conflictcopy.h"
#include "mainwin/filewatch.h"
#include "mainwin/frmmain.h"
#include "mainwin/lock.h"
#include "platform/core/process.h"
#include "store/memos.h"
#include "store/slotlist.h"

namespace memokura {

namespace {

// Makes the box's entries titles, moving as few rows as that takes: after a command nearly
// all of thousands of entries are as they were, and a clear and refill would make each again.
void showTitles(QComboBox* box, const QStringList& titles)
{
    const int before = box->count();
    const int after = int(titles.size());
    int head = 0;
    while (head < before && head < after && box->itemText(head) == titles[head])
        ++head;
    int tail = 0;
    while (tail < before - head && tail < after - head
        && box->itemText(before - 1 - tail) == titles[after - 1 - tail])
        ++tail;
    if (before - head - tail > 0)
        box->model()->removeRows(head, before - head - tail);
    if (after - head - tail > 0)
        box->insertItems(head, titles.mid(head, after - head - tail));
}

} // namespace

void LoadTitleList()
{
    frmMain* form = mainForm();
    // Locked, the list stays empty and the key is gone; the unlock loads it.
    if (!form || isLocked())
        return;
    watchSettingsFile();
    watchConflictCopies();
    // Another password's memos would show as garbage: the watch locks instead.
    if (const store::RecordInForce record = store::recordInForce(MemoKey);
        record == store::RecordInForce::Changed || record == store::RecordInForce::Gone) {
        checkFileSoon();
        return;
    } else if (record == store::RecordInForce::NoFile) {
        // Gone or unreadable for now: the list stays as it was, and the watch shows the file
        // once it is back.
        return;
    }
    const ListRefill refill;
    // The file as the list shows it; one that differs later is another writer's change.
    form->listGeneration = store::fileGeneration();
    // Each entry keeps its slot: in a list that could not be made compact the index is not it.
    QList<store::ListEntry> entries = store::listEntries(MemoKey);
    QStringList titles;
    titles.reserve(entries.size());
    form->entrySlots.clear();
    form->entrySlots.reserve(entries.size());
    for (store::ListEntry& entry : entries) {
        titles.append(std::move(entry.title));
        form->entrySlots.append(entry.slot);
    }
    showTitles(form->Combo1, titles);
    // The titles read are copies of what the box kept, and the file's walk left more.
    titles.clear();
    entries.clear();
    platform::releaseFreeMemory();
    if (form->Combo1->count() > 0)
        form->Combo1->setCurrentIndex(0);
}

} // namespace memokura
