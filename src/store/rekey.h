#pragma once
#include <QString>

#include "store/storeresult.h"

namespace memokura::store {

// Threads a password change re-keys on: tens of megabytes of cipher text are worth more of
// the processor's cores than the reads and lists are.
inline constexpr int RekeyThreads = 16;

// Re-encrypts every live memo from oldKey to newKey in slot order, retires any stale copies
// a non-compact list leaves above the rewritten slots, and stores newKey as the password
// record, all in one save. A vault file gets a new salt and key; Unreadable, naming the slot,
// while any of its values does not open.
StoreResult changePassword(const QString& oldKey, const QString& newKey);

} // namespace memokura::store
