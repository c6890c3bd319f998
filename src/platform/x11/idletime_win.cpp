#include "platform/x11/idletime.h"

#include <windows.h>

namespace memokura::x11 {

// GetLastInputInfo counts input of the whole session, as the X screen-saver extension does
// for the display; the tick counts are 32-bit and wrap after 49 days, which the unsigned
// difference survives.
std::optional<qint64> displayIdleMs()
{
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info))
        return std::nullopt;
    return qint64(DWORD(GetTickCount() - info.dwTime));
}

} // namespace memokura::x11
