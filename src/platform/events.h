#pragma once

namespace memokura {

// Lets the events that are already waiting run once; input waits for the handler to end.
void DoEvents();

} // namespace memokura
