#include "startup/position.h"

#include <QWidget>

#include <cmath>

#include "platform/forms/forms.h"
#include "startup/startup.h"
#include "store/memos.h"

namespace memokura {

QPointF savedPosition(QSizeF screen, QSizeF window)
{
    double x = 0;
    double y = 0;
    if (const std::optional<store::StoredPosition> at = store::storedPosition()) {
        x = at->left;
        y = at->top;
    }
    // The lower limit is applied first, so a window wider than the screen ends with its
    // right part on the screen.
    const float maxX = float(screen.width()) - float(window.width());
    const float maxY = float(screen.height()) - float(window.height());
    if (x < 0)
        x = 0;
    if (x > maxX)
        x = maxX;
    if (y < 0)
        y = 0;
    if (y > maxY)
        y = maxY;
    return QPointF(float(x), float(y));
}

void restorePosition(QWidget* window)
{
    const QPointF at = savedPosition(QSizeF(forms::screenWidth(), forms::screenHeight()),
                                     QSizeF(forms::twips(window->width()),
                                            forms::twips(window->height())));
    window->move(int(std::nearbyint(float(at.x()) / forms::TwipsPerPixel)),
                 int(std::nearbyint(float(at.y()) / forms::TwipsPerPixel)));
}

} // namespace memokura
