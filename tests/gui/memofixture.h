#pragma once
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <utility>
#include <vector>

#include "crypt/modcrypt.h"
#include "dialogs/dialogs.h"
#include "dialogs/frmedit.h"
#include "dialogs/frmlogin.h"
#include "dialogs/runstate.h"
#include "guitest.h"
#include "mainwin/frmmain.h"
#include "memofile.h"
#include "platform/forms/forms.h"
#include "store/keys.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "tempini.h"

using memofile::listOf;
using memofile::Memo;

// Runs action on the popup menu as soon as it is open, from inside its loop; a menu still
// open afterwards is closed, as a click beside it would.
inline void whenPopup(std::function<void(QMenu*)> action, int timeoutMs = 5000)
{
    whenShown<QMenu>([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
        std::move(action), "popup menu", timeoutMs);
}

// Runs action on the editor as soon as it is open; failing at once when another dialog opened.
inline void whenEditor(std::function<void(memokura::frmEdit*)> action, int timeoutMs = 5000)
{
    whenModal(
        [action = std::move(action)](QWidget* modal) {
            auto* editor = qobject_cast<memokura::frmEdit*>(modal);
            ASSERT_NE(editor, nullptr) << "not the editor: " << modal->metaObject()->className();
            action(editor);
        },
        timeoutMs);
}

// Picks an entry of an open menu with the mouse, as a user does.
inline void clickEntry(QMenu* menu, const QString& name)
{
    QAction* entry = menu->findChild<QAction*>(name);
    ASSERT_NE(entry, nullptr) << name.toStdString();
    const QPoint at = menu->actionGeometry(entry).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
}

// Types the current and the new password into the password change and presses OK, as a
// user does; whether the dialog then closed is for the test to see.
inline void submitPasswordChange(memokura::frmLogin* dialog, const QString& current, const QString& next)
{
    typeText(dialog->Text1, current);
    typeText(dialog->Text2, next);
    dialog->cmdOK->click();
    QApplication::processEvents();
}

// The main window with its title list, over a settings file of the test's own.
class MemoTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        memokura::MemoKey = QStringLiteral("pw");
        memokura::EditMode.clear();
        main = new memokura::frmMain;
        memokura::forms::setMainWindow(main);
        main->show();
    }
    void TearDown() override
    {
        memokura::unloadEditor();
        GuiTest::TearDown();
    }

    void useMemos(const std::vector<Memo>& memos)
    {
        ini.write(listOf(memos, memokura::MemoKey));
        memokura::LoadTitleList();
    }

    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < main->Combo1->count(); ++i)
            out << main->Combo1->itemText(i);
        return out;
    }

    // Slot n as the file holds it, decrypted; a deleted slot reads as DeletedMark.
    Memo slot(int n) const { return memofile::readMemo(n, memokura::MemoKey); }

    // A point on the safe, the window body left of the list.
    static QPoint body() { return QPoint(12, 12); }

    TempIni ini;
    QPointer<memokura::frmMain> main;
};
