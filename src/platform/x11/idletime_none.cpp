#include "platform/x11/idletime.h"

namespace memokura::x11 {

// Without X the lock counts the program's own input.
std::optional<qint64> displayIdleMs() { return std::nullopt; }

} // namespace memokura::x11
