#pragma once
#include <QWidget>

class QAction;
class QMenu;

namespace memokura {

// Never shown: it owns the popup menu and the orderly exit.
class frmMenu : public QWidget {
    Q_OBJECT
public:
    explicit frmMenu(QWidget* parent = nullptr);

    QMenu* mpop = nullptr;
    QAction* mDisp = nullptr;
    QAction* mEdit = nullptr;
    QAction* mAdd = nullptr;
    QAction* mDel = nullptr;
    QAction* sepx = nullptr;
    QAction* mPass = nullptr;
    QAction* seppp = nullptr;
    QAction* mver = nullptr;
    QAction* sep001 = nullptr;
    QAction* mend = nullptr;

    void mDisp_Click();
    void mEdit_Click();
    void mAdd_Click();
    void mDel_Click();
    void mPass_Click();
    void mver_Click();
    void mend_Click();

    // The shutdown: unloads the other windows, saves the position and ends the program.
    void Form_QueryUnload(int& cancel, int unloadMode);
};

// Loaded, hidden, on the first right-click, and kept until the program ends.
frmMenu* loadFrmMenu();
// Unloading raises Form_QueryUnload.
void unloadFrmMenu();

// The window manager's close of the main window and the end of the session: the same
// orderly exit as "終了". A save in progress is finished first; before the main window has
// been shown the program ends as a cancelled start-up does, writing nothing.
void requestShutdown();

} // namespace memokura
