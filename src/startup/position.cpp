#include "startup/position.h"

#include <QWidget>

#include <cmath>

#include "platform/forms/forms.h"
#include "startup/startup.h"
#include "store/memos.h"

namespace memokura {

QPointF savedPosition(QRectF screen, QSizeF window)
{
    double x = screen.left();
    double y = screen.top();
    if (const std::optional<store::StoredPosition> at = store::storedPosition()) {
        x = at->left;
        y = at->top;
    }
    // The lower limit is applied first, so a window wider than the screen ends with its
    // right part on the screen.
    const float maxX = float(screen.left() + screen.width()) - float(window.width());
    const float maxY = float(screen.top() + screen.height()) - float(window.height());
    if (x < screen.left())
        x = screen.left();
    if (x > maxX)
        x = maxX;
    if (y < screen.top())
        y = screen.top();
    if (y > maxY)
        y = maxY;
    return QPointF(float(x), float(y));
}

void restorePosition(QWidget* window)
{
    const QPointF at = savedPosition(
        QRectF(forms::screenRect()), QSizeF(forms::twips(window->width()), forms::twips(window->height())));
    window->move(int(std::nearbyint(float(at.x()) / forms::TwipsPerPixel)),
        int(std::nearbyint(float(at.y()) / forms::TwipsPerPixel)));
}

} // namespace memokura
