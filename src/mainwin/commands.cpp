#include "mainwin/commands.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QMenu>

#include "dialogs/dialogs.h"
#include "dialogs/frmedit.h"
#include "dialogs/messages.h"
#include "dialogs/runstate.h"
#include "mainwin/frmmain.h"
#include "mainwin/frmmenu.h"
#include "mainwin/lock.h"
#include "mainwin/modsub.h"
#include "platform/core/text.h"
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

// The slot of the selected entry, which is its index only while the list is compact.
int selectedSlot()
{
    frmMain* main = mainForm();
    const int index = main->Combo1->currentIndex();
    return index >= 0 && index < main->entrySlots.size() ? main->entrySlots[index] : index;
}

// The editor for the mode in force; the list follows a file it finds changed elsewhere.
void loadEditorForList() { QObject::connect(loadEditor(), &frmEdit::changedElsewhere, &LoadTitleList); }

// View and update differ only in the mode the editor loads with.
void openSelected(const QString& mode)
{
    EditMode = mode;
    if (!hasSelection())
        return;
    QComboBox* list = titleList();
    const int n = selectedSlot();
    std::optional<QString> body = store::readableBody(n, MemoKey);
    if (!body) {
        forms::msgBox(
            QStringLiteral("このメモは読み取れません（ファイルが壊れているか書き換えられています）"),
            forms::Buttons::Ok, forms::Icon::Stop);
        return;
    }
    ShownMemo memo{store::pickMemo(n), list->currentText(), std::move(*body)};
    loadEditorForList();
    const bool stored = showEditor(memo);
    // The decrypted texts are the program's own; the editor's boxes are gone with the editor.
    platform::wipe(memo.title);
    platform::wipe(memo.body);
    if (stored)
        LoadTitleList();
}

} // namespace

// While locked every command asks for the password instead of running.
void viewSelected()
{
    if (!lockStopsCommand())
        openSelected(QStringLiteral("DISP"));
}

void updateSelected()
{
    if (!lockStopsCommand())
        openSelected(QStringLiteral("EDIT"));
}

void addNew()
{
    if (lockStopsCommand())
        return;
    EditMode = QStringLiteral("ADD");
    loadEditorForList();
    showEditor(std::nullopt);
    // Also after a cancel: the list is always rebuilt from the file with the first entry selected.
    LoadTitleList();
}

void deleteSelected()
{
    if (lockStopsCommand())
        return;
    EditMode = QStringLiteral("DEL");
    if (!hasSelection())
        return;
    QComboBox* list = titleList();
    // The memo as stored when the question opens: the file may change while it is open.
    const store::PickedMemo picked = store::pickMemo(selectedSlot());
    const QString question =
        QStringLiteral("「") + list->currentText() + QStringLiteral("」を削除していいですか？");
    const bool yes =
        forms::msgBox(question, forms::Buttons::YesNo, forms::Icon::Question) == forms::Answer::Yes;
    if (!yes)
        return;

    if (const store::StoreResult result = store::deleteMemo(picked); !result)
        result.status == store::StoreResult::Status::ChangedElsewhere ? showChangedElsewhere(true)
                                                                      : showWriteFailure(result);
    else
        showSaveWarning(result);
    LoadTitleList();
}

void openPasswordChange()
{
    if (lockStopsCommand())
        return;
    showPasswordChange();
    // A change that was saved has also packed the list; the entries keep their titles and
    // order, but their slots are read again, the selection kept.
    QComboBox* list = titleList();
    if (!list)
        return;
    const int index = list->currentIndex();
    LoadTitleList();
    if (index >= 0 && index < list->count())
        list->setCurrentIndex(index);
}

static void showPopupMenuAt(const QPoint& at)
{
    frmMenu* menu = loadFrmMenu();
    menu->mEdit->setEnabled(hasSelection());
    menu->mpop->exec(at);
}

void showPopupMenu() { showPopupMenuAt(QCursor::pos()); }

void showPopupMenuAtSafe()
{
    frmMain* main = mainForm();
    if (!main)
        return;
    // The safe is the window body left of the list.
    showPopupMenuAt(main->mapToGlobal(QPoint(main->Combo1->x() / 2, main->height() / 2)));
}

} // namespace memokura
