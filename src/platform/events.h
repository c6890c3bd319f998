#pragma once

namespace memokura {

// Lets the user-interface events that are already waiting run once.
void DoEvents();

} // namespace memokura
