// STAND-IN until the Windows twin of the owner check: finds no place unsafe.
#include "platform/core/ownership.h"

namespace memokura::platform {

std::optional<UnsafePlace> unsafeSettingsPlace(const QString&) { return std::nullopt; }

} // namespace memokura::platform
