/*
 * Converts between twips and pixels, asks message-box questions, runs and destroys forms,
 * translates key and mouse events into plain numbers, and sets up the application. Positions are
 * reckoned in twips and turned into whole pixels just before a widget is placed. Three globals
 * steer the rest: the main window becomes the parent of message boxes, while a responder or an end
 * handler, once set, takes the place of the real box or the real exit. setUpApplication has to run
 * before programIcon is first used, since it registers the pictures the icon is chosen from.
 */
#include "platform/forms/forms.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/events.h"

// The pictures live in a static library, so they must be registered by hand.
static void registerResources()
{
    // The macro may not be used inside a namespace, which is why this function stands outside
    // memokura::forms.
    Q_INIT_RESOURCE(resources);
}

namespace memokura::forms {

namespace {

// While this is set, msgBox returns its answer and creates no window.
Responder g_responder;
// A QPointer turns null when the window is destroyed, so mainWindow() then gives null and not a
// dangling pointer.
QPointer<QWidget> g_mainWindow;
std::function<void()> g_endHandler;

int roundHalfEven(double v)
{
    // nearbyint follows the current rounding mode, by default to nearest with halves to even: 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}

class PasswordStyle : public QProxyStyle {
public:
    // Passing the style's name makes the proxy create a base style of its own. Passing the
    // application's style object would hand over its ownership.
    PasswordStyle() : QProxyStyle(QApplication::style()->name()) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        // No delay means a typed character is masked at once and not shown briefly first.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

int pixels(int twips) { return roundHalfEven(twips / double(TwipsPerPixel)); }
int twips(int pixels) { return pixels * TwipsPerPixel; }

int screenWidth()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() * TwipsPerPixel : 0;
}

int screenHeight()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() * TwipsPerPixel : 0;
}

int centred(double screenTwips, double sizeTwips)
{
    // Rounds first, then halves as an integer, which drops the fraction toward zero. A 400-pixel
    // window on a 1920-pixel screen: 28800 - 6000 = 22800, halved 11400 twips, which is pixel 760.
    // A window larger than the screen gives a negative position.
    return roundHalfEven(screenTwips - sizeTwips) / 2;
}

Answer msgBox(const QString& text, Buttons buttons, Icon icon)
{
    if (g_responder)
        return g_responder(text, buttons, icon);

    QMessageBox box(mainWindow());
    box.setWindowTitle(QStringLiteral("Memokura"));
    // Titles and paths are shown as typed: a title such as "<b>X</b>" is no markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(icon == Icon::Stop       ? QMessageBox::Critical
                : icon == Icon::Question ? QMessageBox::Question
                                         : QMessageBox::NoIcon);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Centred on the screen like the dialogs: over the small main window it would sit in
    // a corner whenever the window does.
    QTimer::singleShot(0, &box, [&box] { centreWhenShown(&box); });
    // exec() runs its own event loop, and the zero timer above fires inside it, when the box
    // already has a native window for centreWhenShown to watch.
    const int result = box.exec();
    // Every result other than Yes counts as No, so dismissing the question never agrees to it.
    if (buttons == Buttons::YesNo)
        return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
    return Answer::Ok;
}

void setResponder(Responder responder) { g_responder = std::move(responder); }

void setMainWindow(QWidget* window) { g_mainWindow = window; }
QWidget* mainWindow() { return g_mainWindow.data(); }

// Blocks in a nested event loop until the dialog closes. A handler running in that loop can end it
// by calling unload, whose done() makes exec() return.
void showModal(QDialog* dialog)
{
    if (!dialog)
        return;
    QPointer<QDialog> guard(dialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
}

void unload(QWidget* form)
{
    if (!form)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(form))
        dialog->done(QDialog::Rejected);
    form->hide();
    // Deletion waits until control is back in the event loop, so a form's own handler may unload
    // the form and still finish running.
    form->deleteLater();
}

void yield() { platform::processPendingEvents(); }

void endProgram()
{
    if (g_endHandler) {
        g_endHandler();
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    // _Exit skips destructors and atexit handlers and need not flush the C streams, so buffered
    // output is written out here first.
    std::fflush(nullptr);
    std::_Exit(0);
}

void setEndProgramHandler(std::function<void()> handler)
{
    g_endHandler = std::move(handler);
}

void unloadWindowsNamed(const QString& objectName)
{
    // unload only queues the deletion, so it does not free the windows this list still points to.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == objectName)
            unload(window);
}

// Return and the keypad's Enter share 13; a key with no entry here gives 0.
int keyCode(const QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Menu: return 93;
    case Qt::Key_F10: return 121;
    default: break;
    }
    // Qt numbers these keys by their ASCII digits and capitals, so the A key gives 65 whether or
    // not Shift is held.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    return 0;
}

int keyAscii(const QKeyEvent* event)
{
    // An Alt chord is a system key and types no character; Ctrl+Enter types a line feed.
    if (event->modifiers() & Qt::AltModifier)
        return 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return event->modifiers() & Qt::ControlModifier ? 10 : 13;
    const QString text = event->text();
    // The result is a UTF-16 unit and may lie far above ASCII: あ gives 12354. Empty text, or text
    // of more than one unit, gives 0.
    return text.size() == 1 ? text.at(0).unicode() : 0;
}

int shiftState(Qt::KeyboardModifiers modifiers)
{
    // The values are separate bits that add up: Shift with Alt gives 1 + 4 = 5.
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
           | (modifiers & Qt::AltModifier ? 4 : 0);
}

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

void nameForm(QWidget* form, const QString& name)
{
    // unloadWindowsNamed finds a form by this object name.
    form->setObjectName(name);
    form->setWindowRole(name);
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption, int left, int top,
              int width, int height)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Each measure is rounded by itself, so edges can differ by a pixel: left 100 and width 100
    // end at 7 + 7 = 14, while a neighbour placed at 200 starts at 13.
    label->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
    return label;
}

void setPasswordChar(QLineEdit* box)
{
    // A widget does not own the style it is given, so one instance serves all the boxes and is
    // never deleted. It takes its base from the application style in force at the first call.
    static PasswordStyle* style = new PasswordStyle;
    box->setStyle(style);
    box->setEchoMode(QLineEdit::Password);
}

QIcon programIcon()
{
    // The choice is made once, at the first call. Made before the resources are registered, it
    // would miss the .ico and stay with the .png path for the whole run.
    static const QIcon icon(QFile::exists(QStringLiteral(":/memokura.ico"))
                                ? QStringLiteral(":/memokura.ico")
                                : QStringLiteral(":/memokura.png"));
    return icon;
}

void setUpApplication(QApplication& app)
{
    registerResources();
    app.setApplicationName(QStringLiteral("Memokura"));
    app.setApplicationDisplayName(QString());
    // The program ends only by its own exits, never because a dialog was the last window.
    app.setQuitOnLastWindowClosed(false);

    // The application does not take ownership of a translator, so it is static to outlive this
    // call. If loading fails, the toolkit's texts stay untranslated.
    static QTranslator qtbase;
    if (qtbase.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtbase);

    // The forms ask for the Japanese Windows families; map them to the IPA fonts.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    // The substitutes are tried in the order given.
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Nimbus Roman"), QStringLiteral("Liberation Serif"),
                                QStringLiteral("DejaVu Serif")});
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSizeF(9);
    app.setFont(font);
    if (!programIcon().isNull())
        app.setWindowIcon(programIcon());
}

namespace {

// The window manager frames a window only when it maps it; the first exposure after that is
// the first moment the outer size is known, so the centring is done once more then.
class RecentreOnFrame : public QObject {
public:
    // The dialog is the parent, so a filter that never fires is destroyed along with it.
    explicit RecentreOnFrame(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Until the frame is known the outer and inner sizes are equal, so such exposures are
        // passed over. The first one that differs centres the dialog and retires the filter,
        // leaving later moves by the user alone.
        if (event->type() == QEvent::Expose && m_dialog
            && m_dialog->frameGeometry().size() != m_dialog->size()) {
            centreOnScreen(m_dialog);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_dialog;
};

} // namespace

void centreOnScreen(QWidget* dialog)
{
    // Includes the title bar and borders only once the window is framed; before that it equals the
    // bare window.
    const QRect outer = dialog->frameGeometry();
    const int left = centred(screenWidth(), twips(outer.width()));
    const int top = centred(screenHeight(), twips(outer.height()));
    dialog->move(pixels(left), pixels(top));
}

void centreWhenShown(QWidget* dialog)
{
    centreOnScreen(dialog);
    // The handle exists only once the native window has been created. Called earlier, this does
    // the first centring and no second one follows.
    if (QWindow* window = dialog->windowHandle())
        window->installEventFilter(new RecentreOnFrame(dialog));
}

} // namespace memokura::forms
