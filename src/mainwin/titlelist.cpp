#include <QComboBox>

#include "dialogs/runstate.h"
#include "mainwin/frmmain.h"
#include "store/slotlist.h"

namespace memokura {

void LoadTitleList()
{
    frmMain* form = mainForm();
    if (!form)
        return;
    form->Combo1->clear();
    // Each entry keeps its slot: in a list that could not be made compact the index is not it.
    // The titles go in at once; one item at a time with its data costs more than the reading.
    QList<store::ListEntry> entries = store::listEntries(MemoKey);
    QStringList titles;
    titles.reserve(entries.size());
    form->entrySlots.clear();
    form->entrySlots.reserve(entries.size());
    for (store::ListEntry& entry : entries) {
        titles.append(std::move(entry.title));
        form->entrySlots.append(entry.slot);
    }
    form->Combo1->addItems(titles);
    if (form->Combo1->count() > 0)
        form->Combo1->setCurrentIndex(0);
}

} // namespace memokura
