#pragma once
#include <QString>

namespace memokura::platform {

struct LockResult {
    enum class Status { Taken, HeldElsewhere, Failed };
    Status status = Status::Failed;
    QString error; // why the lock could not be taken, when Failed
};

// Takes the one-instance lock of the settings file for the life of the process. The lock
// belongs to the real file, whatever path or link leads to it, so any two processes on one
// file exclude each other, also while the file or its folder is not made yet. It lives in the
// user's own runtime folder ($XDG_RUNTIME_DIR), where no other user can take it; without one,
// the real file's folder is locked instead. A link to nothing or a path that cannot be
// followed fails. The kernel drops the lock when the process ends, however it ends.
LockResult lockSettingsFile(const QString& settingsPath);

} // namespace memokura::platform
