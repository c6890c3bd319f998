#pragma once
#include "platform/core/ownership.h"

#include <QByteArray>

// The system's own judgement of one place for unsafeSettingsPlace (ownership.cpp), one twin
// per system: ownership_posix.cpp and ownership_win.cpp.
namespace memokura::platform::sysowner {

// What makes the place at path (native, resolved) unsafe, if anything; nothing for a place
// not made yet.
std::optional<UnsafePlace> unsafe(const QByteArray& path);

} // namespace memokura::platform::sysowner
