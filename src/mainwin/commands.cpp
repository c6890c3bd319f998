#include "mainwin/commands.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QMenu>

#include "dialogs/frmedit.h"
#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/frmmain.h"
#include "mainwin/frmmenu.h"
#include "mainwin/modsub.h"
#include "platform/forms/forms.h"
#include "store/memos.h"

namespace memokura {

namespace {

QComboBox* titleList()
{
    frmMain* main = mainForm();
    return main ? main->Combo1 : nullptr;
}

bool hasSelection()
{
    QComboBox* list = titleList();
    return list && list->currentIndex() != -1;
}

// View and update differ only in the mode the editor loads with.
void openSelected(const QString& mode)
{
    EditMode = mode;
    if (!hasSelection())
        return;
    QComboBox* list = titleList();
    const int n = list->currentIndex();
    const bool stored = showEditor(ShownMemo{n, list->currentText(), store::memoBody(n, MemoKey)});
    if (stored)
        LoadTitleList();
}

} // namespace

void viewMemo() { openSelected(QStringLiteral("DISP")); }

void updateMemo() { openSelected(QStringLiteral("EDIT")); }

void addMemo()
{
    EditMode = QStringLiteral("ADD");
    showEditor(std::nullopt);
    // Also after a cancel: the list is always rebuilt from the file with the first entry selected.
    LoadTitleList();
}

void deleteMemo()
{
    EditMode = QStringLiteral("DEL");
    if (!hasSelection())
        return;
    QComboBox* list = titleList();
    const QString question = QStringLiteral("「") + list->currentText()
                             + QStringLiteral("」を削除していいですか？");
    const bool yes = forms::msgBox(question, forms::Buttons::YesNo, forms::Icon::Question)
                     == forms::Answer::Yes;
    if (!yes)
        return;

    if (const store::StoreResult result = store::deleteMemo(list->currentIndex()); !result)
        showWriteFailure(result);
    LoadTitleList();
}

void showPopupMenu()
{
    frmMenu* menu = loadFrmMenu();
    menu->mEdit->setEnabled(hasSelection());
    menu->mpop->exec(QCursor::pos());
}

void frmMain::Form_DblClick() { viewMemo(); }

void frmMain::Form_MouseDown(int button, int shift, float x, float y)
{
    if (button == 2)
        showPopupMenu();
    else
        DragForm(this, button, shift, x, y);
}

void frmMain::Combo1_KeyDown(int& keyCode, int /*shift*/)
{
    // The key is consumed: the list must not act on it once a command has reloaded it.
    switch (keyCode) {
    case 8: keyCode = 0; updateMemo(); break;
    case 45: keyCode = 0; addMemo(); break;
    case 46: keyCode = 0; deleteMemo(); break;
    default: break;
    }
}

void frmMain::Combo1_KeyPress(int& keyAscii)
{
    if (keyAscii == 13) {
        keyAscii = 0;
        viewMemo();
    }
}

} // namespace memokura
