#include "mainwin/frmmain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "mainwin/commands.h"
#include "mainwin/frmmenu.h"
#include "mainwin/modsub.h"
#include "mainwin/titlebox.h"
#include "platform/forms/forms.h"

namespace memokura {

using forms::pixels;

namespace {
frmMain* g_main = nullptr;
}

frmMain* mainForm() { return g_main; }

frmMain::frmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    forms::keepOnScreen(this);
    g_main = this;
    forms::nameForm(this, QStringLiteral("frmMain"));
    setWindowTitle(QString());
    // It shows no title, but assistive technology needs a name for it.
    setAccessibleName(QStringLiteral("Memokura"));
    setWindowIcon(forms::programIcon());
    setGeometry(pixels(660), pixels(2970), pixels(6600), pixels(690));

    Combo1 = new TitleBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(false);
    Combo1->setGeometry(pixels(615), pixels(115), pixels(3630), pixels(300));
    QPalette palette = Combo1->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Button, Qt::white);
    Combo1->setPalette(palette);
    Combo1->installEventFilter(this);
    Combo1->setFocus();
}

frmMain::~frmMain()
{
    if (g_main == this)
        g_main = nullptr;
}

void frmMain::paintEvent(QPaintEvent*)
{
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

void frmMain::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    // A press the list passes on (a right press, say) is not a press on the window body.
    if (childAt(p.toPoint()))
        return;
    Form_MouseDown(forms::buttonCode(event->button()), forms::shiftState(event->modifiers()),
        float(forms::twips(1) * p.x()), float(forms::twips(1) * p.y()));
}

void frmMain::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint()))
        Form_DblClick();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    event->ignore();
    requestShutdown();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Combo1 && event->type() == QEvent::KeyPress
        && forms::forwardKey(
            static_cast<QKeyEvent*>(event), [this](int& code, int shift) { Combo1_KeyDown(code, shift); },
            [this](int& ascii) { Combo1_KeyPress(ascii); }))
        return true;
    return QWidget::eventFilter(watched, event);
}

// The window's own events, each handed to the command it stands for.

void frmMain::Form_DblClick() { viewSelected(); }

void frmMain::Form_MouseDown(int button, int shift, float x, float y)
{
    if (button == 2)
        showPopupMenu();
    else
        DragForm(this, button, shift, x, y);
}

void frmMain::Combo1_KeyDown(int& keyCode, int shift)
{
    // The key is consumed: the list must not act on it once a command has reloaded it.
    switch (keyCode) {
        case 8:
            keyCode = 0;
            updateSelected();
            break;
        case 45:
            keyCode = 0;
            addNew();
            break;
        case 46:
            keyCode = 0;
            deleteSelected();
            break;
        // The popup from the keyboard: the Menu key, or Shift+F10 alone.
        case 93:
            keyCode = 0;
            showPopupMenuAtSafe();
            break;
        case 121:
            if (shift == 1) {
                keyCode = 0;
                showPopupMenuAtSafe();
            }
            break;
        default: break;
    }
}

void frmMain::Combo1_KeyPress(int& keyAscii)
{
    if (keyAscii == 13) {
        keyAscii = 0;
        viewSelected();
    }
}

} // namespace memokura
