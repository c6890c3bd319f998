#include "platform/core/faulthook.h"
#include "platform/core/instancelock.h"
#include "platform/core/oserror.h"
#include "platform/core/paths.h"
#include "platform/core/safesave.h"
#include "platform/core/safesave_system.h"

#include <QSet>

#include <algorithm>
#include <new>
#include <utility>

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

// The file a save replaces, as found before the temporary is made.
struct Target {
    QByteArray path; // the link's target when path is a link
    bool existed = false;
    mode_t mode = 0600;
    uid_t owner = 0;
    gid_t group = 0;
};

// Follows a symbolic link, so that what it points at is replaced and not the link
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

} // namespace

struct SystemSave::State {
    QString path;
    bool ownFileOnly = false;
    Target target;
    QByteArray dir, temp;
    int fd = -1;
    // A second descriptor of the temporary, which keeps it open, and so locked against other
    // clean-ups, from its close until the rename.
    int keeper = -1;
    bool renamed = false;
    std::vector<iovec> window;
    FileStamp flushed;
    LockMove lock;
};

SystemSave::SystemSave(const QString& path, bool ownFileOnly) : m(std::make_unique<State>())
{
    m->path = path;
    m->ownFileOnly = ownFileOnly;
}

SystemSave::~SystemSave()
{
    discard();
    if (m->keeper >= 0)
        ::close(m->keeper);
}

bool SystemSave::findTarget(SaveResult& result)
{
    if (!memokura::platform::findTarget(m->path, m->target, result, m->ownFileOnly))
        return false;
    try {
        m->window.reserve(size_t(IOV_MAX));
    } catch (const std::bad_alloc&) {
        result.error = failureText(result.errorCode, QStringLiteral("Writing %1").arg(m->path), ENOMEM);
        return false;
    }
    m->dir = parentOf(m->target.path);
    return true;
}

QString SystemSave::folder() const { return pathFromNative(m->dir); }

void SystemSave::removeStaleTemporaries()
{
    memokura::platform::removeStaleTemporaries(m->dir, prefixFor(baseOf(m->target.path)));
}

// With the target's owner where this process may give it (a save as root of a user's file),
// then its mode, which a change of owner may clear.
int SystemSave::create()
{
    m->temp = m->dir + '/' + prefixFor(baseOf(m->target.path)) + "XXXXXX";
    int err = 0;
    m->fd = makeTemporary(m->temp, &err);
    if (m->fd < 0) {
        m->temp.clear();
        return err;
    }
    const Target& t = m->target;
    if (t.existed && ::fchown(m->fd, t.owner, t.group) != 0 && errno != EPERM)
        err = errno;
    else if (::fchmod(m->fd, t.mode) != 0)
        err = errno;
    if (err)
        discard();
    return err;
}

QString SystemSave::temporary() const { return pathFromNative(m->temp); }

int SystemSave::write(const std::vector<QByteArrayView>& pieces)
{
    int err = 0;
    return writeAll(m->fd, pieces, m->window, &err) ? 0 : err;
}

bool SystemSave::settleModificationTime() { return memokura::platform::settleModificationTime(m->fd); }

int SystemSave::flush() { return fsyncRetrying(m->fd); }

int SystemSave::close()
{
    struct stat st;
    if (::fstat(m->fd, &st) != 0)
        return errno;
    m->flushed = stampOf(st);
    m->keeper = ::fcntl(m->fd, F_DUPFD_CLOEXEC, 0);
    if (m->keeper < 0)
        return errno;
    const int fd = std::exchange(m->fd, -1);
    // Linux frees the descriptor even when close reports EINTR, and the data is flushed already.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

bool SystemSave::moveLock()
{
    m->lock = moveLockTo(m->target.path, m->keeper);
    return !m->lock.refused;
}

int SystemSave::rename()
{
    if (::rename(m->temp.constData(), m->target.path.constData()) != 0)
        return errno;
    m->renamed = true;
    return 0;
}

void SystemSave::endLockMove(bool renamed) { finishLockMove(m->lock, renamed); }

FileStamp SystemSave::stamp()
{
    struct stat st;
    return ::fstat(m->keeper, &st) == 0 ? stampOf(st) : m->flushed;
}

int SystemSave::flushFolder() { return fsyncDirectory(m->dir); }

void SystemSave::discard()
{
    if (m->fd >= 0)
        ::close(std::exchange(m->fd, -1));
    if (m->keeper >= 0 && !m->renamed)
        ::close(std::exchange(m->keeper, -1));
    if (!m->temp.isEmpty() && !m->renamed)
        ::unlink(m->temp.constData());
    if (!m->renamed)
        m->temp.clear();
}

bool isSameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    return ::stat(nativePath(a).constData(), &sa) == 0 && ::stat(nativePath(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace memokura::platform
