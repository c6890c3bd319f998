#include "mainwin/modsub.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

#include "platform/x11/windowplace.h"

namespace memokura {

namespace {

// Moves the window with the pointer while the left button is held. The window keeps the
// pointer all along: handing it to the window manager at the press would let the manager
// take the second click of a double-click, and the window would never see the double-click.
class PendingMove : public QObject {
public:
    static constexpr const char* Name = "memokura-pending-move";

    explicit PendingMove(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(Name));
        window->installEventFilter(this);
    }

    void arm(const QPoint& pressedAt)
    {
        m_pressAt = pressedAt;
        m_windowAt = m_window->pos();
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
                follow();
            else
                m_armed = false;
            break;
        case QEvent::MouseButtonRelease:
            // A busy moment can swallow the last motion; the release still says where the
            // pointer ended.
            follow();
            m_armed = false;
            break;
        case QEvent::MouseButtonDblClick:
        case QEvent::Hide:
            m_armed = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The pointer as the server has it: an event's own global position is derived from where
    // the toolkit last thought the moving window was, which lags while it moves.
    void follow() { m_window->move(m_windowAt + (QCursor::pos() - m_pressAt)); }

    QWidget* m_window;
    QPoint m_pressAt;
    QPoint m_windowAt;
    bool m_armed = false;
};

} // namespace

bool SetTopMost(QWidget* window)
{
    return x11::placeOnTop(window);
}

void DragForm(QWidget* window, int button, int /*shift*/, float /*x*/, float /*y*/)
{
    if (button != 1 || !window)
        return;
    // Found by name: without a meta-object of its own, a typed findChild would match any child.
    auto* pending = static_cast<PendingMove*>(
        window->findChild<QObject*>(QLatin1String(PendingMove::Name), Qt::FindDirectChildrenOnly));
    if (!pending)
        pending = new PendingMove(window);
    pending->arm(QCursor::pos());
}

} // namespace memokura
