#pragma once
#include <QString>

namespace memokura {

// Re-encrypts every live memo from oldKey to newKey in slot order, retires any stale copies
// a non-compact list leaves above the rewritten slots, and stores newKey as the password
// record, all in one atomic save. Returns whether the save reached the disk; on failure
// the file is unchanged.
bool RewriteMemos(const QString& oldKey, const QString& newKey);

} // namespace memokura
