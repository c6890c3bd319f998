#pragma once
#include <functional>

namespace memokura::forms {

// Calls started when the desktop's screen saver starts (ActiveChanged(true) of
// org.freedesktop.ScreenSaver or org.gnome.ScreenSaver, from any sender on the session bus).
// Without a session bus nothing is watched. A second call replaces the first.
void watchScreenSaver(std::function<void()> started);

} // namespace memokura::forms
