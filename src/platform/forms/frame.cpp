#include "platform/forms/frame.h"

#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "platform/forms/controls.h"
#include "platform/forms/geometry.h"
#include "platform/x11/windowframe.h"

namespace memokura::forms {

namespace {

// The flags the toolkit makes the window type (a dialog) and the Motif hints from. Set on the
// native window as they are: the widget's own flags add the window menu to every window with
// a close box, and some window managers then draw it as an icon.
Qt::WindowFlags flagsOf(Frame frame)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (frame != Frame::Prompt)
        flags |= Qt::WindowCloseButtonHint;
    if (frame == Frame::DialogWithIcon)
        flags |= Qt::WindowSystemMenuHint;
    return flags;
}

class RestoreWhenMinimised : public QObject {
public:
    explicit RestoreWhenMinimised(QWidget* window) : QObject(window), m_window(window) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowStateChange && m_window->isMinimized()) {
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

// A fixed size the window manager keeps as it is: minimum, maximum and base size all the
// size, and a resize step larger than any frame. A window manager that raises a framed
// window's minimum to the height of its own frame (a 17-pixel prompt became 41 high under a
// 41-pixel title bar) then rounds the size down to the base size plus whole steps, which
// gives the size back; one that keeps the minimum has nothing to round, minimum and maximum
// being one.
// Only for a size fixed already: a message box fixes its own as it shows, after this.
void keepFixedSize(QWidget* window)
{
    constexpr int LargerThanAnyFrame = 4096;
    const QSize size = window->size();
    if (window->minimumSize() != size || window->maximumSize() != size)
        return;
    window->setBaseSize(size);
    window->setSizeIncrement(LargerThanAnyFrame, LargerThanAnyFrame);
}

// The frame and the place go on the native window, which exists from the show event on;
// the window manager reads them and the frame extents when the window is mapped, just
// after. A window manager that tells the frame only once the window is mapped gets it
// centred again then, the first time each showing: by the frame the first window of each
// kind showed, later ones are in place already and do not move.
class FrameOnShow : public QObject {
public:
    FrameOnShow(QDialog* dialog, Frame frame) : QObject(dialog), m_frame(frame) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            if (m_frame == Frame::Prompt)
                x11::setTitleOnlyFrame(dialog);
            else if (QWindow* native = dialog->windowHandle())
                native->setFlags(flagsOf(m_frame));
            keepFixedSize(dialog);
            centreOnScreen(dialog);
            m_centredByFrame = false;
            if (!m_watching) {
                m_watching = true;
                QPointer<QWidget> guarded(dialog);
                x11::onFrameExtentsSet(dialog, [this, guarded] {
                    if (!guarded || !guarded->isVisible() || m_centredByFrame)
                        return;
                    m_centredByFrame = true;
                    centreOnScreen(guarded);
                });
            }
        }
        return false;
    }

private:
    Frame m_frame;
    bool m_watching = false;
    bool m_centredByFrame = false;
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

void setUpDialog(QDialog* dialog, Frame frame, const QString& form, const QString& caption, QSize size)
{
    setDialogFrame(dialog, frame);
    nameForm(dialog, form);
    dialog->setWindowTitle(caption);
    dialog->setWindowIcon(programIcon());
    dialog->setFixedSize(size);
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
