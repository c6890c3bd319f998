#include <QComboBox>

#include "mainwin/frmmain.h"
#include "startup/globals.h"
#include "store/slotlist.h"

namespace memokura {

void LoadTitleList()
{
    frmMain* form = MainForm();
    if (!form)
        return;
    form->Combo1->clear();
    form->Combo1->addItems(LiveTitles(MemoKey));
    if (form->Combo1->count() > 0)
        form->Combo1->setCurrentIndex(0);
}

} // namespace memokura
