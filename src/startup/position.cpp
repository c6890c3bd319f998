#include "startup/position.h"

#include <QWidget>

#include <cmath>

#include "platform/forms.h"
#include "startup/positiontext.h"
#include "startup/startup.h"
#include "store/settings.h"

namespace memokura {

QPointF SavedPosition(QSizeF screen, QSizeF window)
{
    const QString left = ReadIni(QStringLiteral("Location"), QStringLiteral("Left"));
    const QString top = ReadIni(QStringLiteral("Location"), QStringLiteral("Top"));
    double x = 0;
    double y = 0;
    if (!left.isEmpty() && !top.isEmpty()) {
        x = ReadPositionNumber(left);
        y = ReadPositionNumber(top);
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

void RestorePosition(QWidget* window)
{
    const QPointF at = SavedPosition(QSizeF(forms::screenWidth(), forms::screenHeight()),
                                     QSizeF(forms::twips(window->width()),
                                            forms::twips(window->height())));
    window->move(int(std::nearbyint(float(at.x()) / forms::TwipsPerPixel)),
                 int(std::nearbyint(float(at.y()) / forms::TwipsPerPixel)));
}

} // namespace memokura
