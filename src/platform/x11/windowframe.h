#pragma once
#include <QMargins>

#include <functional>

class QWidget;

namespace memokura::x11 {

// Asks the window manager for a title bar and a border and nothing else: no button, no window
// menu, no function but the move. Set on the native window before it is mapped, in place of
// the hints the toolkit makes from the window's flags: without a button among them it leaves
// the decorations to the window manager, and some then draw the window menu as an icon.
void setTitleOnlyFrame(QWidget* window);

// The frame the window manager draws, or will draw, around the window: left, top, right and
// bottom widths in pixels. Asked for before the window is mapped when it is not known yet;
// where the window manager takes no such request, the extents it gave the last mapped window
// of the same frame this run; none without either.
QMargins frameExtents(QWidget* window);

// Calls back each time the window manager sets the frame extents of the window once it is
// mapped, after the toolkit has seen the change: a window manager that will not tell the
// frame before the mapping tells it then.
void onFrameExtentsSet(QWidget* window, std::function<void()> changed);

// Keeps the window off the task bar and the pager, asked for before the window is mapped
// and again once it is, for window managers that read the state only from a mapped window.
void keepOffTaskBar(QWidget* window);

} // namespace memokura::x11
