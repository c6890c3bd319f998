#pragma once
#include <cstddef>

namespace memokura::platform {

// Keeps the passwords and memos in this process's memory from other eyes: no core dump, and
// no other process of the same user may attach to it or read its memory.
void protectProcessMemory();

// Gives the memory freed since back to the system, also from between blocks still in use:
// a command over tens of megabytes of memos leaves megabytes of freed blocks behind.
void releaseFreeMemory();

// Overwrites the bytes with zeros, a store the compiler may not drop as dead.
void eraseMemory(void* data, std::size_t size);

} // namespace memokura::platform
