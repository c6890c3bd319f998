#pragma once
#include <QtGlobal>

#include <optional>

namespace memokura::x11 {

// How long nobody has used the keyboard or the mouse anywhere on the display, in
// milliseconds, as the X server's screen-saver extension counts it; nothing without an X
// server or without the extension.
std::optional<qint64> displayIdleMs();

} // namespace memokura::x11
