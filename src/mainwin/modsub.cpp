#include "mainwin/modsub.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/forms/geometry.h"
#include "platform/x11/windowplace.h"

namespace memokura {

namespace {

// Moves the window with the pointer while the left button is held. The window keeps the
// pointer all along: handing it to the window manager at the press would let the manager
// take the second click of a double-click, and the window would never see the double-click.
// On Windows too, for the same reason: ReleaseCapture and WM_NCLBUTTONDOWN with HTCAPTION
// hand the press to the system's move loop, which takes the double-click as the caption's.
class PendingMove : public QObject {
public:
    static constexpr const char* Name = "memokura-pending-move";

    explicit PendingMove(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(Name));
        window->installEventFilter(this);
    }

    // The press's place in the window, which stays under the pointer.
    void arm(const QPoint& pressedInWindow)
    {
        m_grip = pressedInWindow;
        m_armed = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_armed || watched != m_window)
            return false;
        switch (event->type()) {
            case QEvent::MouseMove:
                if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)
                    follow(static_cast<QMouseEvent*>(event));
                else
                    m_armed = false;
                break;
            case QEvent::MouseButtonRelease:
                // A busy moment can swallow the last motion; the release still says where the
                // pointer ended.
                follow(static_cast<QMouseEvent*>(event));
                m_armed = false;
                break;
            case QEvent::MouseButtonDblClick:
            case QEvent::Hide: m_armed = false; break;
            default: break;
        }
        return false;
    }

private:
    // Where the event says the pointer was, from the server's own coordinates, and never
    // the window's position as the toolkit has it, which lags while the window moves. Not
    // the pointer as it is now either: an event handled late (a busy moment) would move the
    // window to where the pointer has gone since, under the next press.
    void follow(const QMouseEvent* e) { m_window->move(e->globalPosition().toPoint() - m_grip); }

    QWidget* m_window;
    QPoint m_grip;
    bool m_armed = false;
};

} // namespace

bool SetTopMost(QWidget* window) { return x11::placeOnTop(window); }

void DragForm(QWidget* window, int button, int /*shift*/, float x, float y)
{
    if (button != 1 || !window)
        return;
    // Found by name: without a meta-object of its own, a typed findChild would match any child.
    auto* pending = static_cast<PendingMove*>(
        window->findChild<QObject*>(QLatin1String(PendingMove::Name), Qt::FindDirectChildrenOnly));
    if (!pending)
        pending = new PendingMove(window);
    // Where the press was in the window, not where the pointer is by now: a window manager
    // that holds the press back while it activates the window (on a press into an inactive
    // one) lets the pointer move on first, and the drag would fall short by that.
    pending->arm(QPointF(x / forms::TwipsPerPixel, y / forms::TwipsPerPixel).toPoint());
}

} // namespace memokura
