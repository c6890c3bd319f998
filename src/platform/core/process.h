#pragma once

namespace memokura::platform {

// Keeps the passwords and memos in this process's memory from other eyes: no core dump, and
// no other process of the same user may attach to it or read its memory.
void protectProcessMemory();

// Gives the memory freed since back to the system, also from between blocks still in use:
// a command over tens of megabytes of memos leaves megabytes of freed blocks behind.
void releaseFreeMemory();

} // namespace memokura::platform
