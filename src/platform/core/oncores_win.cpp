#include "platform/core/oncores.h"

namespace memokura::platform {

// Windows has no fork: a process always starts with threads of its own to spare.
bool mayStartThreads() { return true; }

} // namespace memokura::platform
