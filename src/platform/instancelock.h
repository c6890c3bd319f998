#pragma once
#include <QString>

namespace memokura {

// Takes the lock of the folder that holds the settings file for the life of the process.
// False when another process holds it. The kernel drops the lock when the process ends,
// however it ends, and no file is left in the folder.
bool LockSettingsFolder(const QString& settingsPath);

} // namespace memokura
