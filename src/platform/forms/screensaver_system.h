#pragma once
#include <functional>

// The system's own watch for watchScreenSaver (screensaver.cpp), one twin per system:
// screensaver_dbus.cpp and screensaver_win.cpp.
namespace memokura::forms::syssaver {

// Starts the one watch of the process, which calls started at each start of the screen
// saver; false when there is nothing to watch, so that a later call may try again.
bool startWatch(std::function<void()> started);

} // namespace memokura::forms::syssaver
