#include "mainwin/frmmenu.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "dialogs/dialogs.h"
#include "dialogs/frmedit.h"
#include "mainwin/commands.h"
#include "mainwin/frmmain.h"
#include "mainwin/lock.h"
#include "mainwin/skin.h"
#include "platform/forms/forms.h"
#include "store/memos.h"
#include "store/settings.h"

namespace memokura {

namespace {

forms::FormInstance<frmMenu> g_menuForm;

// Reason code of an unload asked for by the program itself, not by the user or the system.
constexpr int UnloadByCode = 1;
// Reason code of an unload because the session ends.
constexpr int UnloadBySession = 2;
// How often a shutdown that waits for a save looks again.
constexpr int SaveWaitMs = 10;

bool g_shuttingDown = false;

void unloadFrmMenuFor(int unloadMode)
{
    frmMenu* form = g_menuForm.get();
    if (!form)
        return;
    int cancel = 0;
    form->Form_QueryUnload(cancel, unloadMode);
    if (cancel == 0)
        g_menuForm.unload();
}

QAction* addEntry(QMenu* menu, const char* name, const QString& caption)
{
    // No caption has an ampersand, so none gets a mnemonic, and no entry has a shortcut.
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction* addSeparator(QMenu* menu, const char* name)
{
    QAction* action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

frmMenu::frmMenu(QWidget* parent) : QWidget(parent, Qt::Window)
{
    forms::nameForm(this, QStringLiteral("frmMenu"));
    setWindowTitle(QStringLiteral("Form1"));

    mpop = new QMenu(QStringLiteral("mpop"), this);
    mpop->setObjectName(QStringLiteral("mpop"));
    mDisp = addEntry(mpop, "mDisp", QStringLiteral("参照"));
    mEdit = addEntry(mpop, "mEdit", QStringLiteral("更新"));
    mAdd = addEntry(mpop, "mAdd", QStringLiteral("追加"));
    mDel = addEntry(mpop, "mDel", QStringLiteral("削除"));
    sepx = addSeparator(mpop, "sepx");
    mPass = addEntry(mpop, "mPass", QStringLiteral("ﾊﾟｽﾜｰﾄﾞ変更"));
    seppp = addSeparator(mpop, "seppp");
    mver = addEntry(mpop, "mver", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    sep001 = addSeparator(mpop, "sep001");
    mend = addEntry(mpop, "mend", QStringLiteral("終了"));

    connect(mDisp, &QAction::triggered, this, &frmMenu::mDisp_Click);
    connect(mEdit, &QAction::triggered, this, &frmMenu::mEdit_Click);
    connect(mAdd, &QAction::triggered, this, &frmMenu::mAdd_Click);
    connect(mDel, &QAction::triggered, this, &frmMenu::mDel_Click);
    connect(mPass, &QAction::triggered, this, &frmMenu::mPass_Click);
    connect(mver, &QAction::triggered, this, &frmMenu::mver_Click);
    connect(mend, &QAction::triggered, this, &frmMenu::mend_Click);
}

void frmMenu::mDisp_Click() { viewSelected(); }
void frmMenu::mEdit_Click() { updateSelected(); }
void frmMenu::mAdd_Click() { addNew(); }
void frmMenu::mDel_Click() { deleteSelected(); }
void frmMenu::mPass_Click() { openPasswordChange(); }
void frmMenu::mver_Click()
{
    if (!lockStopsCommand())
        showVersionBox();
}
void frmMenu::mend_Click() { unloadFrmMenu(); }

frmMenu* loadFrmMenu() { return g_menuForm.load(); }

void unloadFrmMenu() { unloadFrmMenuFor(UnloadByCode); }

void requestShutdown()
{
    // The delete's pack lets waiting events run inside its save; ending there would drop it.
    if (store::StoreScope::anyOpen()) {
        QTimer::singleShot(SaveWaitMs, &requestShutdown);
        return;
    }
    if (g_shuttingDown)
        return;
    frmMain* main = mainForm();
    if (!main || !main->isVisible()) {
        forms::endProgram();
        return;
    }
    g_shuttingDown = true;
    loadFrmMenu();
    unloadFrmMenuFor(UnloadBySession);
    // Only a test's stand-in for the end of the program comes back here.
    g_shuttingDown = false;
}

void frmMenu::Form_QueryUnload(int& /*cancel*/, int /*unloadMode*/)
{
    // The exit must not be stopped by one window or one write: a step that fails changes
    // nothing the next one needs.
    unloadVersionBox();
    forms::unloadWindowsNamed(QStringLiteral("Form3"));
    unloadRgnPictureForm();
    unloadEditor();
    unloadPasswordChange();
    if (frmMain* main = mainForm()) {
        store::writePosition(float(forms::twips(main->x())), float(forms::twips(main->y())));
        forms::unload(main);
    }
    forms::forgetSecret();
    store::closeStore(); // the exit below runs no destructor that would wipe the key
    forms::endProgram();
}

} // namespace memokura
