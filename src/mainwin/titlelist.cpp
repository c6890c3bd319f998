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
    for (const store::ListEntry& entry : store::listEntries(MemoKey))
        form->Combo1->addItem(entry.title, entry.slot);
    if (form->Combo1->count() > 0)
        form->Combo1->setCurrentIndex(0);
}

} // namespace memokura
