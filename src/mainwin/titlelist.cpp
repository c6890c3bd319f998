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
    form->Combo1->addItems(store::liveTitles(MemoKey));
    if (form->Combo1->count() > 0)
        form->Combo1->setCurrentIndex(0);
}

} // namespace memokura
