#pragma once
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace memokura::forms {

// The window every dialog and message box is parented to, so that closing one never
// looks like closing the last window.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Runs a dialog modally; returns when it has been closed or unloaded, with the keyboard
// given back to the window that had it before.
void showModal(QDialog* dialog);

// Takes a dialog that showModal runs off the screen, its widgets and their text kept: its
// showModal waits, without returning, until resumeModal shows it again or it is unloaded.
void suspendModal(QDialog* dialog);
void resumeModal(QDialog* dialog);
bool isSuspended(const QDialog* dialog);

// Destroys a loaded form; its next load starts from its design-time state. Safe to call
// from the form's own handlers and on a form that is not loaded.
void unload(QWidget* form);

// Ends the program at once: every window gone, exit status 0, no further handler runs.
// Callers return right after it, so a test's replacement sees the end and nothing more.
void endProgram();
void setEndProgramHandler(std::function<void()> handler);

// Unloads every top-level window of that object name, as the shutdown does with forms it
// does not hold itself.
void unloadWindowsNamed(const QString& objectName);

// One form of the program: loaded on first use (running its Form_Load when it has one),
// destroyed by unload, so every load starts from the design-time state.
template <class F>
class FormInstance {
public:
    F* load()
    {
        if (!m_form) {
            m_form = new F(mainWindow());
            if constexpr (requires(F & f) { f.Form_Load(); })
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

} // namespace memokura::forms
