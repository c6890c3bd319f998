#include "platform/forms/frame.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "platform/forms/geometry.h"
#include "platform/x11/windowframe.h"

namespace memokura::forms {

namespace {

Qt::WindowFlags flagsOf(Frame frame)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (frame != Frame::Prompt)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

x11::FrameHints hintsOf(Frame frame)
{
    return {.icon = frame == Frame::DialogWithIcon, .closeBox = frame != Frame::Prompt};
}

class RestoreWhenMinimised : public QObject {
public:
    explicit RestoreWhenMinimised(QWidget* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowStateChange
            && m_window->isMinimized()) {
            // Once the window manager has finished minimising; undone from inside its own
            // notice the request could be taken for a stale one.
            QTimer::singleShot(0, this, [this] {
                if (!m_window || !m_window->isMinimized())
                    return;
                m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
                m_window->show();
                m_window->raise();
                m_window->activateWindow();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

// The frame hints go on the native window, which exists from the show event on; the window
// manager reads them and the frame extents when the window is mapped, just after.
class FrameOnShow : public QObject {
public:
    FrameOnShow(QDialog* dialog, Frame frame) : QObject(dialog), m_frame(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            x11::setFrameHints(dialog, hintsOf(m_frame));
            centreOnScreen(dialog);
        }
        return false;
    }

private:
    Frame m_frame;
};

} // namespace

void setDialogFrame(QDialog* dialog, Frame frame)
{
    if (!dialog)
        return;
    dialog->setWindowFlags(flagsOf(frame));
    dialog->installEventFilter(new FrameOnShow(dialog, frame));
    keepOnScreen(dialog);
}

void keepOnScreen(QWidget* window)
{
    static const char* const installed = "memokuraKeptOnScreen";
    if (!window || window->property(installed).toBool())
        return;
    window->setProperty(installed, true);
    window->installEventFilter(new RestoreWhenMinimised(window));
}

} // namespace memokura::forms
