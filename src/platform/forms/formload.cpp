#include "platform/forms/formload.h"

#include <QApplication>
#include <QTimer>
#include <QDialog>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "platform/core/events.h"

namespace memokura::forms {

namespace {

QPointer<QWidget> g_mainWindow;
std::function<void()> g_endHandler;

} // namespace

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
    dialog->exec();
    // The keyboard goes back to the window the modal was opened from. Window managers need
    // not do that themselves: openbox passes over a window kept off the task bar.
    if (before && before->isVisible()) {
        before->activateWindow();
        // openbox may still be handing the keyboard on from the dialog that just went and pass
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
    if (auto* dialog = qobject_cast<QDialog*>(form))
        dialog->done(QDialog::Rejected);
    form->hide();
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
    std::fflush(nullptr);
    std::_Exit(0);
}

void setEndProgramHandler(std::function<void()> handler)
{
    g_endHandler = std::move(handler);
}

void unloadWindowsNamed(const QString& objectName)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == objectName)
            unload(window);
}

} // namespace memokura::forms
