#pragma once
#include <QString>
#include <QPoint>
#include <QtCore/qnamespace.h>
#include <QSize>
#include <functional>

class QApplication;
class QDialog;
class QIcon;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QWidget;

// The small forms layer the windows are written against: twip geometry, message boxes,
// modal showing and unloading, yields, and ending the program.
namespace memokura::forms {

constexpr int TwipsPerPixel = 15;

// Whole pixels of a twip measure, rounded half to even.
int pixels(int twips);
int twips(int pixels);

// The primary screen, in twips.
int screenWidth();
int screenHeight();

// Left or top that centres an outer extent on the screen: (screen - size) rounded, div 2.
int centred(double screenTwips, double sizeTwips);

enum class Icon { None, Stop, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// A modal message box titled "Memokura", parented to the main window.
Answer msgBox(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// Tests answer message boxes without a person: the responder sees each box and returns
// the button pressed. An empty responder restores the real boxes.
using Responder = std::function<Answer(const QString& text, Buttons, Icon)>;
void setResponder(Responder responder);

// The window every dialog and message box is parented to, so that closing one never
// looks like closing the last window.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Centres a window's outer size on the primary screen. Before the window manager has
// framed it the outer size is the client size, so centreWhenShown centres once more when
// the frame is known.
void centreOnScreen(QWidget* window);
void centreWhenShown(QWidget* window);

// Runs a dialog modally; returns when it has been closed or unloaded.
void showModal(QDialog* dialog);

// Destroys a loaded form; its next load starts from its design-time state. Safe to call
// from the form's own handlers and on a form that is not loaded.
void unload(QWidget* form);

// Lets pending user-interface events run once.
void yield();

// Ends the program at once: every window gone, exit status 0, no further handler runs.
// Callers return right after it, so a test's replacement sees the end and nothing more.
void endProgram();
void setEndProgramHandler(std::function<void()> handler);

// Unloads every top-level window of that object name, as the shutdown does with forms it
// does not hold itself.
void unloadWindowsNamed(const QString& objectName);

// The Japanese translation of the toolkit's own texts (Yes, No, context menus) and the
// application's font and title; called once at start.
void setUpApplication(QApplication& app);

} // namespace memokura::forms

#include <QPointer>

namespace memokura::forms {

// One form of the program: loaded on first use (running its Form_Load when it has one),
// destroyed by unload, so every load starts from the design-time state.
template <class F>
class FormInstance {
public:
    F* load()
    {
        if (!m_form) {
            m_form = new F(mainWindow());
            if constexpr (requires(F& f) { f.Form_Load(); })
                m_form->Form_Load();
        }
        return m_form;
    }
    bool loaded() const { return !m_form.isNull(); }
    F* get() const { return m_form.data(); }
    void unload()
    {
        F* form = m_form.data();
        m_form.clear();
        forms::unload(form);
    }
    // Loads the form, shows it modally and unloads it once it has closed.
    void showModal()
    {
        F* form = load();
        forms::showModal(form);
        if (m_form.data() == form)
            unload();
    }

private:
    QPointer<F> m_form;
};

// Key codes as the handlers see them: 8 Backspace, 13 Enter, 27 Esc, 45 Insert, 46 Delete,
// 93 Menu, 121 F10, letters and digits by their upper-case ASCII code; 0 for a key without a code.
int keyCode(const QKeyEvent* event);
// Character code of a key press: 13 for Enter and Shift+Enter, 10 for Ctrl+Enter, else the
// typed character's code; 0 for none, and for every key with Alt held.
int keyAscii(const QKeyEvent* event);
// 1 Shift, 2 Ctrl, 4 Alt, added together.
int shiftState(Qt::KeyboardModifiers modifiers);
// 1 left, 2 right, 4 middle; 0 for any other button.
int buttonCode(Qt::MouseButton button);

// Gives a form its name: the object name tools and tests find it by, and the window role
// the window manager and test drivers see on its window.
void nameForm(QWidget* form, const QString& name);

// A label of a form, placed in twips, its caption at the top left as the forms draw it.
QLabel* label(QWidget* parent, const QString& name, const QString& caption, int left, int top,
              int width, int height);

// Shows "*" for every character typed into a password box, whatever the style's default.
void setPasswordChar(QLineEdit* box);

// The program icon, a safe.
QIcon programIcon();

} // namespace memokura::forms
