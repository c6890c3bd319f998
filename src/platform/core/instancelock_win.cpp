#include "platform/core/instancelock.h"

#include "platform/core/oserror_win.h"
#include "platform/core/paths.h"
#include "platform/core/paths_win.h"

#include <QCryptographicHash>

#include <mutex>
#include <vector>

#include <windows.h>

namespace memokura::platform {
namespace {

QString failure(const QString& what, DWORD error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errnoOfWindowsError(error)));
}

// The lock covers one byte far past any end of file: LockFileEx keeps others from reading the
// bytes it covers, and every process must go on reading the file itself.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

// LockFileEx, exclusive and failing at once, instead of flock: it ends with the process too.
// 0 when taken, else the Windows error (ERROR_LOCK_VIOLATION when another holds it).
DWORD lockHandle(HANDLE h)
{
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) ? 0
                                                                                            : GetLastError();
}

// Opened so that nothing else is kept from reading, writing, or replacing it by a rename.
HANDLE openShared(const QString& path, DWORD creation = OPEN_EXISTING)
{
    return CreateFileW(widePath(path).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
        nullptr);
}

// A file's identity: its volume and index, as device and inode are elsewhere.
struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId&) const = default;
};

bool idOf(HANDLE h, FileId& id)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool idAt(const QString& path, FileId& id)
{
    const HANDLE h =
        CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = idOf(h, id);
    CloseHandle(h);
    return ok;
}

// The real file's path: links resolved, and for a file not made yet its nearest folder's.
QString realFile(const QString& path)
{
    const QByteArray real = realPath(nativePath(path));
    if (!real.isEmpty())
        return pathFromNative(real);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0 || GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return {}; // there but not to be opened, or no folder to resolve
    const QString parent = realFile(path.first(slash));
    return parent.isEmpty() ? QString() : parent + path.mid(slash);
}

// The lock of a name, as on Linux: a lock file in the user's own folder, so that whatever
// replaces the file, or a path not made yet, is locked for another process of this user.
struct NameLock {
    HANDLE h = INVALID_HANDLE_VALUE;
    QString file;
};

enum class Attempt { Taken, Held, Failed, Moved };

Attempt lockName(const QString& real, NameLock& lock)
{
    const QString folder = userStateFolder() + QStringLiteral("/locks");
    if (!makePrivateFolder(folder))
        return Attempt::Failed;
    // Windows names are the same whatever their case.
    const QString file = folder + u'/'
        + QString::fromLatin1(
            QCryptographicHash::hash(real.toCaseFolded().toUtf8(), QCryptographicHash::Sha256)
                .toHex()
                .left(40))
        + QStringLiteral(".lock");
    const HANDLE h = openShared(file, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE)
        return Attempt::Failed;
    if (const DWORD error = lockHandle(h)) {
        CloseHandle(h);
        return error == ERROR_LOCK_VIOLATION ? Attempt::Held : Attempt::Failed;
    }
    lock = {h, file};
    return Attempt::Taken;
}

void releaseName(NameLock& lock)
{
    if (lock.h == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(lock.h);
    DeleteFileW(widePath(lock.file).c_str()); // fails while another has it open: then it stays
    lock = {};
}

struct HeldLock {
    HANDLE file = INVALID_HANDLE_VALUE; // the settings file's own lock, when it is there
    FileId id;
    QString real; // the real path of the settings file
    QString settingsPath;
    NameLock name;
};

std::mutex& heldMutex()
{
    static std::mutex m;
    return m;
}

std::vector<HeldLock>& held()
{
    static std::vector<HeldLock> locks;
    return locks;
}

// The file's own lock; Moved when the path no longer names the file that was locked (another
// process's save replaced it between the open and the lock), so that the caller tries again.
Attempt lockFile(const QString& real, const QString& settingsPath, HeldLock& lock, QString& error)
{
    const HANDLE h = openShared(real);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND)
            return Attempt::Moved;
        error = failure(QStringLiteral("Opening %1").arg(real), e);
        return Attempt::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = QStringLiteral("%1 is not a regular file").arg(settingsPath);
        CloseHandle(h);
        return Attempt::Failed;
    }
    if (const DWORD e = lockHandle(h)) {
        CloseHandle(h);
        if (e == ERROR_LOCK_VIOLATION)
            return Attempt::Held;
        error = failure(QStringLiteral("Locking %1").arg(settingsPath), e);
        return Attempt::Failed;
    }
    FileId id, now;
    if (!idOf(h, id) || !idAt(real, now) || !(id == now)) {
        CloseHandle(h);
        return Attempt::Moved;
    }
    lock.file = h;
    lock.id = id;
    return Attempt::Taken;
}

// The name, then the file when it is there; a file not made yet is locked by its name alone.
Attempt lockPath(const QString& settingsPath, HeldLock& lock, QString& error)
{
    const QString real = realFile(settingsPath);
    if (real.isEmpty()) {
        error = failure(QStringLiteral("Following %1").arg(settingsPath), GetLastError());
        return Attempt::Failed;
    }
    lock = {};
    lock.real = real;
    lock.settingsPath = settingsPath;
    if (const Attempt a = lockName(real, lock.name); a == Attempt::Held)
        return a;
    if (GetFileAttributesW(widePath(real).c_str()) == INVALID_FILE_ATTRIBUTES)
        return Attempt::Taken;
    const Attempt a = lockFile(real, settingsPath, lock, error);
    if (a != Attempt::Taken)
        releaseName(lock.name);
    return a;
}

template <typename Try>
LockResult retryWhileReplaced(const QString& settingsPath, Try attempt)
{
    LockResult result;
    for (int i = 0; i < 10; ++i) {
        switch (attempt(result.error)) {
            case Attempt::Taken: result.status = LockResult::Status::Taken; return result;
            case Attempt::Held: result.status = LockResult::Status::HeldElsewhere; return result;
            case Attempt::Failed: result.status = LockResult::Status::Failed; return result;
            case Attempt::Moved: break;
        }
    }
    result.status = LockResult::Status::Failed;
    result.error = QStringLiteral("Locking %1: the file kept being replaced").arg(settingsPath);
    return result;
}

HeldLock* heldFor(const QString& settingsPath, const QString& real)
{
    for (HeldLock& l : held())
        if (l.settingsPath == settingsPath || l.real.compare(real, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

Attempt follow(const QString& settingsPath, QString& error)
{
    const QString real = realFile(settingsPath);
    const std::lock_guard guard(heldMutex());
    HeldLock* l = real.isEmpty() ? nullptr : heldFor(settingsPath, real);
    if (!l) {
        error = QStringLiteral("%1 is not locked by this process").arg(settingsPath);
        return Attempt::Failed;
    }
    FileId now;
    if (!idAt(real, now))
        return Attempt::Taken; // gone for now: its name is still this process's
    if (l->file != INVALID_HANDLE_VALUE && l->id == now && l->real.compare(real, Qt::CaseInsensitive) == 0)
        return Attempt::Taken;
    HeldLock taken = *l;
    taken.file = INVALID_HANDLE_VALUE;
    taken.real = real;
    const Attempt a = lockFile(real, settingsPath, taken, error);
    if (a == Attempt::Taken) {
        if (l->file != INVALID_HANDLE_VALUE)
            CloseHandle(l->file);
        *l = taken;
    }
    return a;
}

} // namespace

LockResult lockSettingsFile(const QString& settingsPath)
{
    return retryWhileReplaced(settingsPath, [&](QString& error) {
        HeldLock lock;
        const Attempt a = lockPath(settingsPath, lock, error);
        if (a == Attempt::Taken) {
            const std::lock_guard guard(heldMutex());
            held().push_back(lock);
        }
        return a;
    });
}

LockResult followSettingsFile(const QString& settingsPath)
{
    return retryWhileReplaced(settingsPath, [&](QString& error) { return follow(settingsPath, error); });
}

LockMove moveLockTo(const QByteArray& target, const QString& newFile)
{
    LockMove move;
    const QString real = realFile(pathFromNative(target));
    QString settingsPath;
    {
        const std::lock_guard guard(heldMutex());
        for (const HeldLock& l : held())
            if (l.real.compare(real, Qt::CaseInsensitive) == 0)
                settingsPath = l.settingsPath;
    }
    if (settingsPath.isEmpty())
        return move; // not a path this process locked
    if (followSettingsFile(settingsPath).status != LockResult::Status::Taken) {
        move.refused = true;
        return move;
    }
    const HANDLE h = openShared(newFile);
    if (h == INVALID_HANDLE_VALUE || lockHandle(h) != 0) {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return move;
    }
    const std::lock_guard guard(heldMutex());
    for (size_t i = 0; i < held().size(); ++i)
        if (held()[i].settingsPath == settingsPath) {
            move.fd = qintptr(h);
            move.entry = int(i);
            return move;
        }
    CloseHandle(h);
    return move;
}

void finishLockMove(const LockMove& move, bool renamed)
{
    if (move.fd == -1)
        return;
    const HANDLE h = HANDLE(move.fd);
    const std::lock_guard guard(heldMutex());
    std::vector<HeldLock>& locks = held();
    FileId id;
    if (!renamed || move.entry >= int(locks.size()) || !idOf(h, id)) {
        CloseHandle(h);
        return;
    }
    HeldLock& l = locks[size_t(move.entry)];
    if (l.file != INVALID_HANDLE_VALUE)
        CloseHandle(l.file);
    l.file = h;
    l.id = id;
}

} // namespace memokura::platform
