#include "platform/core/faulthook.h"
#include "platform/core/instancelock.h"
#include "platform/core/oserror.h"
#include "platform/core/paths.h"
#include "platform/core/safesave.h"
#include "platform/core/safesave_system.h"

#include <QSet>

#include <algorithm>
#include <new>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace memokura::platform {
namespace {

using namespace savenames;

// Whether the temporary named name in the folder d is one that no live process writes: every
// save holds its temporary's flock from its creation on, and a killed one's lock went with it.
// Removed under that lock, so that a save that made it just now finds it gone before it
// writes (see makeTemporary).
void removeIfAbandoned(DIR* d, const char* name)
{
    const int fd = ::openat(dirfd(d), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st, now;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::fstatat(dirfd(d), name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
        && now.st_ino == st.st_ino)
        ::unlinkat(dirfd(d), name, 0);
    ::close(fd);
}

// A save killed before its rename leaves its temporary; the first save of each run removes
// them so that they never pile up, but never one that a live process is still writing.
void removeStaleTemporaries(const QByteArray& dir, const QByteArray& prefix)
{
    static QSet<QByteArray> cleaned;
    static pid_t cleanedBy = 0;
    if (cleanedBy != ::getpid()) { // a forked child is a process of its own
        cleanedBy = ::getpid();
        cleaned.clear();
    }
    const QByteArray id = dir + '/' + prefix;
    if (cleaned.contains(id))
        return;
    cleaned.insert(id);
    DIR* d = opendir(dir.constData());
    if (!d)
        return;
    while (const dirent* e = readdir(d)) {
        if (isTemporaryName(e->d_name, prefix))
            removeIfAbandoned(d, e->d_name);
    }
    closedir(d);
}

// Bytes written between two hints to start the disk on what is written so far: the final
// fsync then waits for the rest only, instead of for all of a file of tens of megabytes.
constexpr size_t WritebackStep = size_t(4) << 20;

// window has room for IOV_MAX entries, so that the write allocates nothing.
bool writeAll(int fd, const std::vector<QByteArrayView>& pieces, std::vector<iovec>& window, int* err)
{
    // A cursor into the pieces: each writev takes as many as fit in one step of writeback,
    // and a short write resumes inside the piece it stopped in.
    size_t piece = 0;
    size_t offset = 0; // into pieces[piece]
    off_t written = 0, hinted = 0;
    for (;;) {
        window.clear();
        size_t budget = WritebackStep;
        for (size_t p = piece, o = offset; p < pieces.size() && budget > 0 && window.size() < size_t(IOV_MAX);
             ++p, o = 0) {
            const size_t left = size_t(pieces[p].size()) - o;
            if (left == 0)
                continue;
            const size_t take = std::min(left, budget);
            window.push_back({const_cast<char*>(pieces[p].data()) + o, take});
            budget -= take;
        }
        if (window.empty())
            break;
        const ssize_t n = ::writev(fd, window.data(), int(window.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        if (n == 0) {
            *err = EIO;
            return false;
        }
        written += n;
        for (size_t done = size_t(n); done > 0;) {
            const size_t left = size_t(pieces[piece].size()) - offset;
            if (done < left) {
                offset += done;
                break;
            }
            done -= left;
            ++piece;
            offset = 0;
        }
        // Only a hint: a failure here changes nothing, and fsync reports what went wrong.
        if (size_t(written - hinted) >= WritebackStep) {
            ::sync_file_range(fd, hinted, written - hinted, SYNC_FILE_RANGE_WRITE);
            hinted = written;
        }
    }
    return true;
}

// A fresh temporary for path's template, flocked for as long as it is open: the lock tells
// the clean-up of other processes that it is in use. One that such a clean-up removed between
// its creation and the lock is made again.
int makeTemporary(QByteArray& temp, int* err)
{
    const QByteArray pattern = temp;
    for (int attempt = 0; attempt < 10; ++attempt) {
        temp = pattern;
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            *err = errno;
            return -1;
        }
        struct stat st, now;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0
            && ::lstat(temp.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            return fd;
        ::close(fd);
    }
    *err = EAGAIN;
    return -1;
}

int fsyncRetrying(int fd)
{
    int r;
    do
        r = ::fsync(fd);
    while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

int fsyncDirectory(const QByteArray& dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = fsyncRetrying(fd);
    ::close(fd);
    return err;
}

} // namespace

namespace {

// The file a save replaces, as found before the temporary is made.
struct Target {
    QByteArray path; // the link's target when path is a link
    bool existed = false;
    mode_t mode = 0600;
    uid_t owner = 0;
    gid_t group = 0;
};

// Step 1: follows a symbolic link, so that what it points at is replaced and not the link
// (a link to nothing, a share not mounted yet, stays a link and fails), and takes the mode
// and owner the replacement keeps. False with result.error set when the save cannot go on.
bool findTarget(const QString& path, Target& t, SaveResult& result, bool ownFileOnly)
{
    t.path = nativePath(path);
    struct stat st;
    const bool isLink = ::lstat(t.path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    if (isLink && ownFileOnly) {
        result.error =
            failureText(result.errorCode, QStringLiteral("%1 is a symbolic link").arg(path), ELOOP);
        result.refusal = SaveResult::Refusal::Link;
        return false;
    }
    if (isLink) {
        char* real = ::realpath(t.path.constData(), nullptr);
        if (!real) {
            result.error =
                failureText(result.errorCode, QStringLiteral("Following the link %1").arg(path), errno);
            return false;
        }
        t.path = real;
        free(real);
    }
    if (::stat(t.path.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result.error = failureText(result.errorCode, QStringLiteral("%1 is not a regular file").arg(path),
                S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            result.refusal = SaveResult::Refusal::NotRegular;
            return false;
        }
        // A file made read-only stays as it is, as on the system the format comes from.
        if (::access(t.path.constData(), W_OK) != 0) {
            const int e = errno;
            result.error = failureText(result.errorCode, QStringLiteral("Writing %1").arg(path), e);
            return false;
        }
        if (ownFileOnly && st.st_uid != ::geteuid()) {
            result.error =
                failureText(result.errorCode, QStringLiteral("%1 is another user's file").arg(path), EPERM);
            result.refusal = SaveResult::Refusal::OthersFile;
            return false;
        }
        t.existed = true;
        // Memos are the owner's alone, whatever mode the file was given.
        t.mode = ownFileOnly ? 0600 : st.st_mode & 0700;
        t.owner = st.st_uid;
        t.group = st.st_gid;
    } else if (errno != ENOENT) {
        const int e = errno;
        result.error = failureText(result.errorCode, QStringLiteral("Examining %1").arg(path), e);
        return false;
    }
    return true;
}

// Step 2: a temporary beside the target, with the target's owner where this process may give
// it (a save as root of a user's file), then its mode, which a change of owner may clear.
// The descriptor, or -1 with result.error set and nothing left behind.
int createTemporary(const Target& t, const QByteArray& dir, QByteArray& temp, SaveResult& result)
{
    const QByteArray prefix = prefixFor(baseOf(t.path));
    removeStaleTemporaries(dir, prefix);
    temp = dir + '/' + prefix + "XXXXXX";
    int err = injectedFault(SaveStep::Create);
    int fd = -1;
    if (!err) {
        fd = makeTemporary(temp, &err);
        if (fd < 0)
            ; // err says why
        else if (t.existed && ::fchown(fd, t.owner, t.group) != 0 && errno != EPERM)
            err = errno;
        else if (::fchmod(fd, t.mode) != 0)
            err = errno;
    }
    if (!err)
        return fd;
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temp.constData());
    }
    result.error = failureText(
        result.errorCode, QStringLiteral("Creating a temporary file in %1").arg(pathFromNative(dir)), err);
    return -1;
}

// Step 3: writes the pieces, flushes them and closes the temporary, taking its stamp. On
// failure *what names the step and the errno is returned; fd is closed either way. *keeper
// then holds the temporary open, and so locked against other clean-ups, until the rename.
int writeAndFlush(int fd, const std::vector<QByteArrayView>& pieces, std::vector<iovec>& window,
    SaveResult& result, const char** what, int* keeper)
{
    int err = 0;
    auto closeAfter = [&](const char* step, int e) {
        ::close(fd);
        *what = step;
        return e;
    };
    if ((err = injectedFault(SaveStep::Write)) || !writeAll(fd, pieces, window, &err))
        return closeAfter("Writing %1", err);
    result.stampSettled = settleModificationTime(fd);
    if ((err = injectedFault(SaveStep::Fsync)) || (err = fsyncRetrying(fd)))
        return closeAfter("Flushing %1 to disk", err);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return closeAfter("Examining %1", errno);
    result.stamp = stampOf(st);
    *keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (*keeper < 0)
        return closeAfter("Examining %1", errno);
    err = injectedFault(SaveStep::Close);
    // Linux frees the descriptor even when close reports EINTR, and the data is flushed already.
    if (::close(fd) != 0 && errno != EINTR && !err)
        err = errno;
    if (err) {
        *what = "Closing %1";
        ::close(*keeper);
        *keeper = -1;
    }
    return err;
}

// Step 4: the temporary, open at keeper, takes the target's name, in one rename. The instance
// lock goes with the file: from the rename on, the new file is what others lock.
int replaceTarget(const QByteArray& temp, const Target& t, int keeper, SaveResult& result)
{
    const LockMove lock = moveLockTo(t.path, keeper);
    int err = lock.refused ? ENOLCK : injectedFault(SaveStep::Rename);
    if (!err && ::rename(temp.constData(), t.path.constData()) != 0)
        err = errno;
    finishLockMove(lock, err == 0);
    // A rename may move the file's change time: the stamp is the file's as it now lies.
    struct stat st;
    if (!err && ::fstat(keeper, &st) == 0)
        result.stamp = stampOf(st);
    ::close(keeper);
    return err;
}

} // namespace

namespace {

SaveResult save(const QString& path, const std::vector<QByteArrayView>& pieces, bool ownFileOnly)
{
    SaveResult result;
    Target target;
    if (!findTarget(path, target, result, ownFileOnly))
        return result;

    std::vector<iovec> window;
    try {
        window.reserve(size_t(IOV_MAX));
    } catch (const std::bad_alloc&) {
        result.error = failureText(result.errorCode, QStringLiteral("Writing %1").arg(path), ENOMEM);
        return result;
    }

    const QByteArray dir = parentOf(target.path);
    QByteArray temp;
    const int fd = createTemporary(target, dir, temp, result);
    if (fd < 0)
        return result;

    const char* what = nullptr;
    int keeper = -1;
    if (const int err = writeAndFlush(fd, pieces, window, result, &what, &keeper)) {
        ::unlink(temp.constData());
        result.error =
            failureText(result.errorCode, QString::fromLatin1(what).arg(pathFromNative(temp)), err);
        return result;
    }
    if (const int err = replaceTarget(temp, target, keeper, result)) {
        ::unlink(temp.constData());
        result.error = failureText(result.errorCode, QStringLiteral("Replacing %1").arg(path), err);
        return result;
    }

    // Step 5: from here the path holds the new contents and the change has taken effect; a
    // folder that will not flush only leaves it uncertain whether the new name survives a
    // crash. Putting the old file back could fail as well, so the save says what happened.
    result.ok = true;
    int err = injectedFault(SaveStep::DirFsync);
    if (err || (err = fsyncDirectory(dir)))
        result.flushError = failureText(
            result.errorCode, QStringLiteral("Flushing the folder %1 to disk").arg(pathFromNative(dir)), err);
    return result;
}

} // namespace

SaveResult saveAtomically(const QString& path, const std::vector<QByteArrayView>& pieces)
{
    return save(path, pieces, false);
}

SaveResult saveOwnFileAtomically(const QString& path, const QByteArray& data)
{
    return save(path, {QByteArrayView(data)}, true);
}

bool isSameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    return ::stat(nativePath(a).constData(), &sa) == 0 && ::stat(nativePath(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace memokura::platform
