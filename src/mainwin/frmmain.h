#pragma once
#include <QPixmap>
#include <QWidget>

class QComboBox;

namespace memokura {

// The main window: a frameless strip cut to the skin, holding the title list.
class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    QComboBox* Combo1 = nullptr;
    QPixmap picture; // drawn at its own size from the upper-left corner
    QList<int> entrySlots; // the slot of each entry of Combo1, as LoadTitleList filled it
    quint64 listGeneration = 0; // the store's fileGeneration of the file Combo1 shows

    // Event handlers, named for the control and event they serve.
    void Form_DblClick();
    void Form_MouseDown(int button, int shift, float x, float y);
    void Combo1_KeyDown(int& keyCode, int shift);
    void Combo1_KeyPress(int& keyAscii);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The window manager's close: the orderly exit, never a hidden window left running.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The one main window of the run, or null before it is created.
frmMain* mainForm();

// Refills Combo1 from the settings file and selects the first entry if there is one.
void LoadTitleList();

} // namespace memokura
