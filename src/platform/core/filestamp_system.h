#pragma once
#include <QtGlobal>

// What the racy-stamp rule of filestamp.cpp asks of the system (filestamp_posix.cpp,
// filestamp_win.cpp).
namespace memokura::platform {

// Nanoseconds of one tick of the coarse clock that file writes are stamped from.
qint64 coarseClockTickNs();

} // namespace memokura::platform
