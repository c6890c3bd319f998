/*
 * Reads the display's idle time from the X screen-saver extension, giving nothing when a step
 * fails.
 */
#include "platform/x11/idletime.h"

#include "platform/x11/xdisplay.h"

#include <X11/extensions/scrnsaver.h>

namespace memokura::x11 {

std::optional<qint64> displayIdleMs()
{
    Display* display = xDisplay();
    if (!display)
        return std::nullopt;
    // Asked once and remembered for the process; without a display the function has already
    // returned, so no answer is fixed then.
    static const bool present = [display] {
        int event = 0, error = 0;
        return XScreenSaverQueryExtension(display, &event, &error) != 0;
    }();
    if (!present)
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<qint64> idle;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        idle = qint64(info->idle);
    XFree(info);
    return idle;
}

} // namespace memokura::x11
