#include "platform/core/instancelock.h"

#include "platform/core/oserror_win.h"
#include "platform/core/paths.h"
#include "platform/core/paths_win.h"

#include <QCryptographicHash>

#include <mutex>
#include <vector>

#include <windows.h>

// On Windows the lock is the path's name alone, never the settings file itself: a lock on the
// file means a handle open on it for the life of the process, and every save renames its
// temporary over the file, which Windows refuses while another handle holds the file open
// without sharing its deletion (and the classic rename refuses even then). A name lock needs
// nothing of the file, so a sync client's rename over it, or the file made by the first save,
// leaves the lock where it is. Its price: another Windows user of the same file is not kept
// out, since the lock files are in each user's own folder.

namespace memokura::platform {
namespace {

QString failure(const QString& what, DWORD error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errnoOfWindowsError(error)));
}

// LockFileEx, exclusive and failing at once, instead of flock: it ends with the process too.
// 0 when taken, else the Windows error (ERROR_LOCK_VIOLATION when another holds it).
DWORD lockHandle(HANDLE h)
{
    OVERLAPPED at{};
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) ? 0
                                                                                            : GetLastError();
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

// The path as named when it is a link, its folder resolved: what another process given the
// same link opens, wherever the link points now.
QString linkName(const QString& path)
{
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    const qsizetype slash = path.lastIndexOf(u'/');
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || slash <= 0)
        return {};
    const QString folder = realFile(path.first(slash));
    return folder.isEmpty() ? QString() : folder + path.mid(slash);
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A lock file in the user's own folder, named by the path it stands for.
struct NameLock {
    HANDLE h = INVALID_HANDLE_VALUE;
    QString file;
};

enum class Attempt { Taken, Held, Failed };

Attempt lockName(const QString& name, NameLock& lock, QString& error)
{
    const QString folder = userStateFolder() + QStringLiteral("/locks");
    if (!makePrivateFolder(folder)) {
        error = failure(QStringLiteral("Making %1").arg(folder), GetLastError());
        return Attempt::Failed;
    }
    // Windows names are the same whatever their case.
    const QString file = folder + u'/'
        + QString::fromLatin1(
            QCryptographicHash::hash(name.toCaseFolded().toUtf8(), QCryptographicHash::Sha256)
                .toHex()
                .left(40))
        + QStringLiteral(".lock");
    // Not shared for deletion: the holder's removal at its end fails while another has it open.
    const HANDLE h = CreateFileW(widePath(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = failure(QStringLiteral("Opening %1").arg(file), GetLastError());
        return Attempt::Failed;
    }
    if (const DWORD e = lockHandle(h)) {
        CloseHandle(h);
        if (e == ERROR_LOCK_VIOLATION)
            return Attempt::Held;
        error = failure(QStringLiteral("Locking %1").arg(file), e);
        return Attempt::Failed;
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
    QString real; // the real path of the settings file
    QString settingsPath; // as the process was given it
    NameLock fileName, linkName; // linkName: when the settings path is a link
};

std::mutex& heldMutex()
{
    static std::mutex m;
    return m;
}

struct Held {
    std::vector<HeldLock> locks;
    ~Held()
    {
        for (HeldLock& l : locks) {
            releaseName(l.fileName);
            releaseName(l.linkName);
        }
    }
};

std::vector<HeldLock>& held()
{
    static Held h;
    return h.locks;
}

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
    if (const QString link = linkName(settingsPath); !link.isEmpty() && !sameName(link, real))
        if (const Attempt a = lockName(link, lock.linkName, error); a != Attempt::Taken)
            return a;
    const Attempt a = lockName(real, lock.fileName, error);
    if (a != Attempt::Taken)
        releaseName(lock.linkName);
    return a;
}

HeldLock* heldFor(const QString& settingsPath, const QString& real)
{
    for (HeldLock& l : held())
        if (l.settingsPath == settingsPath || sameName(l.real, real))
            return &l;
    return nullptr;
}

// Whatever replaced the file, its name is still this process's; a link pointed at another
// file needs that file's name, taken as a new start would.
Attempt follow(const QString& settingsPath, QString& error)
{
    const QString real = realFile(settingsPath);
    const std::lock_guard guard(heldMutex());
    HeldLock* l = real.isEmpty() ? nullptr : heldFor(settingsPath, real);
    if (!l) {
        error = QStringLiteral("%1 is not locked by this process").arg(settingsPath);
        return Attempt::Failed;
    }
    if (sameName(l->real, real))
        return Attempt::Taken;
    NameLock taken;
    if (const Attempt a = lockName(real, taken, error); a != Attempt::Taken)
        return a;
    releaseName(l->fileName);
    l->fileName = taken;
    l->real = real;
    return Attempt::Taken;
}

LockResult resultOf(Attempt a, QString error)
{
    LockResult result;
    result.error = std::move(error);
    result.status = a == Attempt::Taken ? LockResult::Status::Taken
        : a == Attempt::Held            ? LockResult::Status::HeldElsewhere
                                        : LockResult::Status::Failed;
    return result;
}

} // namespace

LockResult lockSettingsFile(const QString& settingsPath)
{
    QString error;
    HeldLock lock;
    const Attempt a = lockPath(settingsPath, lock, error);
    if (a == Attempt::Taken) {
        const std::lock_guard guard(heldMutex());
        held().push_back(lock);
    }
    return resultOf(a, error);
}

LockResult followSettingsFile(const QString& settingsPath)
{
    QString error;
    const Attempt a = follow(settingsPath, error);
    return resultOf(a, error);
}

LockMove moveLockTo(const QByteArray& target)
{
    LockMove move;
    const QString real = realFile(pathFromNative(target));
    QString settingsPath;
    {
        const std::lock_guard guard(heldMutex());
        for (const HeldLock& l : held())
            if (sameName(l.real, real) || sameName(realFile(l.settingsPath), real))
                settingsPath = l.settingsPath;
    }
    // Nothing moves with the file: the save goes ahead only while this process holds the name.
    if (!settingsPath.isEmpty() && followSettingsFile(settingsPath).status != LockResult::Status::Taken)
        move.refused = true;
    return move;
}

void finishLockMove(const LockMove&, bool) { }

} // namespace memokura::platform
