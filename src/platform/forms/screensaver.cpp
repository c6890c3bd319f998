#include "platform/forms/screensaver.h"

#include "platform/forms/screensaver_system.h"

namespace memokura::forms {

void watchScreenSaver(std::function<void()> started)
{
    // One watch for the process; a later call only changes whom it calls.
    static std::function<void()> current;
    static bool watching = false;
    current = std::move(started);
    if (!watching)
        watching = syssaver::startWatch([] {
            if (current)
                current();
        });
}

} // namespace memokura::forms
