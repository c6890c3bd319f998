#pragma once

namespace memokura::platform {

// Keeps the passwords and memos in this process's memory from other eyes: no core dump, and
// no other process of the same user may attach to it or read its memory.
void protectProcessMemory();

} // namespace memokura::platform
