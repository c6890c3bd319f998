#pragma once

class QWidget;

namespace memokura::x11 {

// Keeps the window above every ordinary window, without a task-bar or pager entry, and
// shows it. Whether the window system took the request; without a window system the
// window is only shown.
bool placeOnTop(QWidget* window);

// Keeps the window's idea of its position equal to where the X server has it. Some
// window managers leave the toolkit believing a stale position after mapping; the drag
// and every popup placed from the window would then be off. placeOnTop installs it.
void keepTruePosition(QWidget* window);

} // namespace memokura::x11
