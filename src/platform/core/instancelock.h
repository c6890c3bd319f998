#pragma once
#include <QString>

namespace memokura::platform {

// Takes the lock of the folder that holds the settings file for the life of the process.
// False when another process holds it. The kernel drops the lock when the process ends,
// however it ends, and no file is left in the folder.
bool lockSettingsFolder(const QString& settingsPath);

} // namespace memokura::platform
