#include "platform/x11/windowframe.h"

// Without X11 the toolkit's own frame is all there is: nothing to ask, no extents known.
namespace memokura::x11 {

void setTitleOnlyFrame(QWidget*) { }

QMargins frameExtents(QWidget*) { return {}; }

void onFrameExtentsSet(QWidget*, std::function<void()>) { }

void keepOffTaskBar(QWidget*) { }

} // namespace memokura::x11
