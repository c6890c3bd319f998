#pragma once

namespace memokura::platform {

// Lets the events that are already waiting run once; input waits for the handler to end.
void processPendingEvents();

} // namespace memokura::platform
