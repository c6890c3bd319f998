#include "platform/forms/formload.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace memokura::forms {

namespace {

QPointer<QWidget> g_mainWindow;
std::function<void()> g_endHandler;

// A suspended dialog's wait: what ends it, and whether the dialog then shows again.
constexpr const char* SuspendedProperty = "memokuraSuspended";
constexpr const char* ResumedProperty = "memokuraResumed";
QHash<const QDialog*, QEventLoop*> g_waits;

void endWait(QDialog* dialog, bool showAgain)
{
    dialog->setProperty(ResumedProperty, showAgain);
    dialog->setProperty(SuspendedProperty, false);
    if (QEventLoop* wait = g_waits.value(dialog))
        wait->quit();
}

// After exec() returned: waits while the dialog is suspended; whether to run it again. A
// resume may come before the wait, from events run while exec() was still winding down.
bool waitWhileSuspended(QPointer<QDialog> dialog)
{
    if (dialog && dialog->property(SuspendedProperty).toBool()) {
        const QDialog* key = dialog.data();
        QEventLoop wait;
        g_waits.insert(key, &wait);
        QObject::connect(dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
        g_waits.remove(key);
    }
    if (!dialog || !dialog->property(ResumedProperty).toBool())
        return false;
    dialog->setProperty(ResumedProperty, false);
    return true;
}

} // namespace

void suspendModal(QDialog* dialog)
{
    if (!dialog || !dialog->isVisible() || isSuspended(dialog))
        return;
    dialog->setProperty(SuspendedProperty, true);
    dialog->setProperty(ResumedProperty, false);
    // Hiding a dialog ends its exec(); showModal sees the mark and waits instead of returning.
    dialog->hide();
}

void resumeModal(QDialog* dialog)
{
    if (dialog && isSuspended(dialog))
        endWait(dialog, true);
}

bool isSuspended(const QDialog* dialog) { return dialog && dialog->property(SuspendedProperty).toBool(); }

void setMainWindow(QWidget* window) { g_mainWindow = window; }
QWidget* mainWindow() { return g_mainWindow.data(); }

void showModal(QDialog* dialog)
{
    if (!dialog)
        return;
    QPointer<QWidget> before = QApplication::activeWindow();
    if (!before)
        before = mainWindow();
    dialog->setWindowModality(Qt::ApplicationModal);
    QPointer<QDialog> running = dialog;
    do {
        running->exec();
    } while (waitWhileSuspended(running));
    // The keyboard goes back to the window the modal was opened from. Window managers need
    // not do that themselves: some pass over a window kept off the task bar.
    if (before && before->isVisible()) {
        before->activateWindow();
        // The window manager may still be handing the keyboard on from the dialog that just went and pass
        // over the request (seen after the dialog had been minimised and brought back); once it
        // has settled, the request is made again if none of the program's windows has it.
        QTimer::singleShot(250, before, [before] {
            if (before && before->isVisible() && !QApplication::activeWindow()
                && !QApplication::activeModalWidget())
                before->activateWindow();
        });
    }
}

void unload(QWidget* form)
{
    if (!form)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(form)) {
        endWait(dialog, false);
        dialog->done(QDialog::Rejected);
    }
    form->hide();
    form->deleteLater();
}

void endProgram()
{
    if (g_endHandler) {
        g_endHandler();
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    std::fflush(nullptr);
    std::_Exit(0);
}

void setEndProgramHandler(std::function<void()> handler) { g_endHandler = std::move(handler); }

void unloadWindowsNamed(const QString& objectName)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == objectName)
            unload(window);
}

} // namespace memokura::forms
