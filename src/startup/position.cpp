#include <QWidget>

#include <cmath>

#include "platform/forms.h"
#include "startup/positiontext.h"
#include "startup/startup.h"
#include "store/settings.h"

namespace memokura {

void RestorePosition(QWidget* window)
{
    const QString left = ReadIni(QStringLiteral("Location"), QStringLiteral("Left"));
    const QString top = ReadIni(QStringLiteral("Location"), QStringLiteral("Top"));
    double x = 0;
    double y = 0;
    if (!left.isEmpty() && !top.isEmpty()) {
        x = ReadPositionNumber(left);
        y = ReadPositionNumber(top);
    }
    // The limits are single precision; the lower one is applied first, so a window wider
    // than the screen ends with its right part on the screen.
    const float maxX = float(forms::screenWidth()) - float(forms::twips(window->width()));
    const float maxY = float(forms::screenHeight()) - float(forms::twips(window->height()));
    if (x < 0)
        x = 0;
    if (x > maxX)
        x = maxX;
    if (y < 0)
        y = 0;
    if (y > maxY)
        y = maxY;
    const float fx = float(x);
    const float fy = float(y);
    window->move(int(std::nearbyint(fx / forms::TwipsPerPixel)),
                 int(std::nearbyint(fy / forms::TwipsPerPixel)));
}

} // namespace memokura
