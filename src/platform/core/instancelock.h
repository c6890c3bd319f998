#pragma once
#include <QByteArray>
#include <QString>

namespace memokura::platform {

struct LockResult {
    enum class Status { Taken, HeldElsewhere, Failed };
    Status status = Status::Failed;
    QString error; // why the lock could not be taken, when Failed
};

// Takes the one-instance lock of the settings path for the life of the process. The lock is
// the file itself, known by its device and inode, so every process on that file takes the
// same one whatever path, link or environment leads it there and whichever user it runs as,
// while nobody who may not open the file can take or hold it. Each atomic save hands it on to
// the file that replaces this one (see moveLockTo). While the file is not made yet its
// nearest folder is locked instead, until the save that makes it. The path is also locked by
// name (the real file's, and a link's own), so that whatever replaces the file or repoints the
// link, a later process on that path is refused. A link to nothing or a path that cannot be
// followed fails. The kernel drops the lock when the process ends.
LockResult lockSettingsFile(const QString& settingsPath);

// After another writer replaced the settings file (a sync client renames its download over
// it) or pointed its link elsewhere, the lock this process holds is on a file that no longer
// is the settings file: this takes the lock of the file the path now names in its place.
// Taken also when nothing needed to move or the file is gone for now; HeldElsewhere when
// another process, on another path to the new file, took it first (the old lock is kept, and
// no save of the path goes ahead); Failed, with nothing changed, when this process holds no
// lock of the path.
LockResult followSettingsFile(const QString& settingsPath);

// For the atomic save, before it renames the file open at newFile over target: when this
// process holds the lock of target, keeps the new file locked too (newFile must hold its
// flock already). finishLockMove then makes that the lock when the rename was done, or drops
// it when it was not. Refused when this process locked the path but another holds what it
// names now: the save must not replace it.
struct LockMove {
    qintptr fd = -1; // -1: this process holds no lock of target (on Windows, a HANDLE)
    int entry = -1;
    bool refused = false;
};
#ifdef _WIN32
// On Windows the new file is named by its path, and opened anew to hold its lock: the save's
// own handle shares no delete, which a later save's rename over the file needs.
LockMove moveLockTo(const QByteArray& target, const QString& newFile);
#else
LockMove moveLockTo(const QByteArray& target, int newFile);
#endif
void finishLockMove(const LockMove& move, bool renamed);

} // namespace memokura::platform
