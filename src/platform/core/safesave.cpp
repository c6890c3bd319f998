#include "platform/core/safesave.h"
#include "platform/core/parallel.h"
#include "platform/core/paths.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <new>
#include <optional>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace memokura::platform {
namespace {

SaveFaultHook& faultHook()
{
    static SaveFaultHook hook;
    return hook;
}

// errno for a step the test seam wants to fail, 0 to go on.
int injectedFault(SaveStep step)
{
    const SaveFaultHook& hook = faultHook();
    return hook ? hook(step) : 0;
}

ReadFaultHook& readHook()
{
    static ReadFaultHook hook;
    return hook;
}

int injectedFault(ReadStep step)
{
    const ReadFaultHook& hook = readHook();
    return hook ? hook(step) : 0;
}

QString errnoText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// The technical text, and the errno beside it for what the user is shown.
QString failure(int& code, const QString& what, int err)
{
    code = err;
    return what + QStringLiteral(": ") + errnoText(err);
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

QByteArray prefixFor(const QByteArray& base) { return "." + base + ".tmp-"; }

bool isTemporaryName(const char* name, const QByteArray& prefix)
{
    if (strncmp(name, prefix.constData(), size_t(prefix.size())) != 0)
        return false;
    const char* rest = name + prefix.size();
    if (strlen(rest) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        const char c = rest[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A save killed before its rename leaves its temporary; the first save of each run removes
// them so that they never pile up. One running instance per file makes this safe.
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
            unlinkat(dirfd(d), e->d_name, 0);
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

const char* saveStepName(SaveStep step)
{
    switch (step) {
    case SaveStep::Create: return "create";
    case SaveStep::Write: return "write";
    case SaveStep::Fsync: return "fsync";
    case SaveStep::Close: return "close";
    case SaveStep::Rename: return "rename";
    case SaveStep::DirFsync: return "dirfsync";
    }
    return "?";
}

void setSaveFaultHook(SaveFaultHook hook) { faultHook() = std::move(hook); }
void setReadFaultHook(ReadFaultHook hook) { readHook() = std::move(hook); }

QString temporaryPrefix(const QString& path)
{
    return pathFromNative(prefixFor(baseOf(nativePath(path))));
}

QString errnoName(int err)
{
    const char* name = strerrorname_np(err);
    return name ? QString::fromLatin1(name) : QString::number(err);
}

SaveResult saveAtomically(const QString& path, const QByteArray& data)
{
    return saveAtomically(path, std::vector<QByteArrayView>{QByteArrayView(data)});
}

SaveResult saveAtomically(const QString& path, const std::vector<QByteArrayView>& pieces)
{
    SaveResult result;
    QByteArray target = nativePath(path);

    // Replace what a symbolic link points at, not the link; a link to nothing (a share not
    // mounted yet) stays a link.
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(target.constData(), nullptr);
        if (!real) {
            result.error = failure(result.errorCode, QStringLiteral("Following the link %1").arg(path), errno);
            return result;
        }
        target = real;
        free(real);
    }

    bool existed = false;
    mode_t mode = 0600;
    uid_t owner = 0;
    gid_t group = 0;
    if (::stat(target.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result.error = failure(result.errorCode, QStringLiteral("%1 is not a regular file").arg(path),
                                   S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            return result;
        }
        // A file made read-only stays as it is, as on the system the format comes from.
        if (::access(target.constData(), W_OK) != 0) {
            const int e = errno;
            result.error = failure(result.errorCode, QStringLiteral("Writing %1").arg(path), e);
            return result;
        }
        existed = true;
        mode = st.st_mode & 07777;
        owner = st.st_uid;
        group = st.st_gid;
    } else if (errno != ENOENT) {
        const int e = errno;
        result.error = failure(result.errorCode, QStringLiteral("Examining %1").arg(path), e);
        return result;
    }

    std::vector<iovec> window;
    try {
        window.reserve(size_t(IOV_MAX));
    } catch (const std::bad_alloc&) {
        result.error = failure(result.errorCode, QStringLiteral("Writing %1").arg(path), ENOMEM);
        return result;
    }

    const QByteArray dir = parentOf(target);
    const QByteArray prefix = prefixFor(baseOf(target));
    const QString dirText = pathFromNative(dir);
    removeStaleTemporaries(dir, prefix);

    QByteArray temp = dir + '/' + prefix + "XXXXXX";
    int err = injectedFault(SaveStep::Create);
    int fd = -1;
    if (!err) {
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            err = errno;
        // The replacement keeps the old file's owner where this process may give it (a save
        // as root of a user's file), then its mode, which a change of owner may clear.
        else if (existed && ::fchown(fd, owner, group) != 0 && errno != EPERM)
            err = errno;
        else if (::fchmod(fd, mode) != 0)
            err = errno;
    }
    if (err) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.constData());
        }
        result.error = failure(result.errorCode, QStringLiteral("Creating a temporary file in %1").arg(dirText), err);
        return result;
    }

    const QString tempText = pathFromNative(temp);
    auto abandon = [&](const QString& what, int e) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        result.error = failure(result.errorCode, what, e);
        return result;
    };

    if ((err = injectedFault(SaveStep::Write)) || !writeAll(fd, pieces, window, &err))
        return abandon(QStringLiteral("Writing %1").arg(tempText), err);
    result.stampSettled = settleModificationTime(fd);
    if ((err = injectedFault(SaveStep::Fsync)) || (err = fsyncRetrying(fd)))
        return abandon(QStringLiteral("Flushing %1 to disk").arg(tempText), err);
    if (::fstat(fd, &st) != 0)
        return abandon(QStringLiteral("Examining %1").arg(tempText), errno);
    result.stamp = stampOf(st);
    err = injectedFault(SaveStep::Close);
    // Linux frees the descriptor even when close reports EINTR, and the data is flushed already.
    if (::close(fd) != 0 && errno != EINTR && !err)
        err = errno;
    fd = -1;
    if (err)
        return abandon(QStringLiteral("Closing %1").arg(tempText), err);

    if ((err = injectedFault(SaveStep::Rename))
        || (::rename(temp.constData(), target.constData()) != 0 && (err = errno)))
        return abandon(QStringLiteral("Replacing %1").arg(path), err);

    // From here the path holds the new contents and the change has taken effect; a folder
    // that will not flush only leaves it uncertain whether the new name survives a crash.
    // Putting the old file back could fail as well, so the save says what happened instead.
    result.ok = true;
    if ((err = injectedFault(SaveStep::DirFsync)) || (err = fsyncDirectory(dir)))
        result.flushError = failure(result.errorCode, QStringLiteral("Flushing the folder %1 to disk").arg(dirText), err);
    return result;
}

namespace {

constexpr qsizetype ReadPiece = qsizetype(4) << 20;

// Fills data from the start of fd, in pieces read on the processor's cores: most of a read
// of tens of megabytes is the copy out of the page cache and the faults that give the fresh
// buffer its pages, which run on whichever core asks. How many bytes were read, fewer when
// the file ended early; -1 with *err set when a read failed.
qsizetype readInPieces(int fd, QByteArray& data, int* err)
{
    const qsizetype size = data.size();
    const size_t pieces = size_t((size + ReadPiece - 1) / ReadPiece);
    // The test seam is asked once per piece, here, in order.
    for (size_t i = 0; i < pieces; ++i)
        if ((*err = injectedFault(ReadStep::Read)))
            return -1;
    std::vector<qsizetype> got(pieces, 0);
    std::vector<int> errors(pieces, 0);
    char* const base = data.data();
    forEachOnCores(pieces, 1, [&](size_t i) {
        const qsizetype from = qsizetype(i) * ReadPiece;
        const qsizetype want = std::min(ReadPiece, size - from);
        while (got[i] < want) {
            const ssize_t n = ::pread(fd, base + from + got[i], size_t(want - got[i]), from + got[i]);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                errors[i] = errno;
                return;
            }
            if (n == 0)
                return;
            got[i] += n;
        }
    });
    qsizetype total = 0;
    for (size_t i = 0; i < pieces; ++i) {
        if (errors[i]) {
            *err = errors[i];
            return -1;
        }
        total += got[i];
        if (got[i] < std::min(ReadPiece, size - qsizetype(i) * ReadPiece))
            return total;
    }
    return total;
}

// Opens the file for a read, or says in r why not: Missing only when nothing is at the path.
int openForReading(const QString& path, ReadResult& r)
{
    r.status = ReadStatus::Failed;
    const QByteArray name = nativePath(path);
    int err = injectedFault(ReadStep::Open);
    int fd = -1;
    if (!err) {
        // Non-blocking, so that a FIFO or a device cannot hold the program before its type
        // is seen; for a regular file the flag changes nothing.
        do
            fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            err = errno;
    }
    if (err) {
        struct stat link;
        if ((err == ENOENT || err == ENOTDIR)
            && !(::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))) {
            r.status = ReadStatus::Missing;
        } else {
            r.error = err == ENOENT
                ? QStringLiteral("%1: the file the link points to does not exist").arg(path)
                : failure(r.errorCode, QStringLiteral("Opening %1").arg(path), err);
        }
        return -1;
    }
    return fd;
}

// Why a file of this type and size is not read, or nothing.
std::optional<QString> unreadableKind(const QString& path, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (st.st_size > MaxFileBytes)
        return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(MaxFileBytes);
    return std::nullopt;
}

} // namespace

ReadResult readWholeFile(const QString& path)
{
    ReadResult r;
    const int fd = openForReading(path, r);
    if (fd < 0)
        return r;
    int err = 0;

    auto fail = [&](const QString& why) {
        ::close(fd);
        r.status = ReadStatus::Failed;
        r.data = QByteArray();
        r.stamp = {};
        r.error = why;
        return r;
    };
    const QString reading = QStringLiteral("Reading %1").arg(path);
    try {
        for (int attempt = 0; attempt < 5; ++attempt) {
            struct stat st;
            if ((err = injectedFault(ReadStep::Stat)) || (::fstat(fd, &st) != 0 && (err = errno)))
                return fail(failure(r.errorCode, reading, err));
            if (const std::optional<QString> why = unreadableKind(path, st))
                return fail(*why);
            r.data = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
            const qsizetype got = readInPieces(fd, r.data, &err);
            if (got < 0)
                return fail(failure(r.errorCode, reading, err));
            struct stat after;
            if ((err = injectedFault(ReadStep::Restat)) || (::fstat(fd, &after) != 0 && (err = errno)))
                return fail(failure(r.errorCode, reading, err));
            // What was read is the file only if nothing moved its stamp meanwhile.
            if (got == st.st_size && stampOf(after) == stampOf(st)) {
                r.stamp = stampOf(after);
                ::close(fd);
                r.status = ReadStatus::Ok;
                return r;
            }
        }
        return fail(QStringLiteral("%1 kept changing while it was read").arg(path));
    } catch (const std::bad_alloc&) {
        return fail(failure(r.errorCode, reading, ENOMEM));
    }
}

ReadResult readFileUntil(const QString& path,
                         const std::function<bool(QByteArrayView head, bool whole)>& enough)
{
    ReadResult r;
    const int fd = openForReading(path, r);
    if (fd < 0)
        return r;
    auto fail = [&](const QString& why) {
        ::close(fd);
        r.status = ReadStatus::Failed;
        r.data = QByteArray();
        r.error = why;
        return r;
    };
    const QString reading = QStringLiteral("Reading %1").arg(path);
    try {
        struct stat st;
        int err = 0;
        if ((err = injectedFault(ReadStep::Stat)) || (::fstat(fd, &st) != 0 && (err = errno)))
            return fail(failure(r.errorCode, reading, err));
        if (const std::optional<QString> why = unreadableKind(path, st))
            return fail(*why);
        qsizetype got = 0, step = 64 * 1024;
        bool whole = false;
        while (!whole) {
            r.data.resize(got + step);
            const qsizetype want = got + step;
            while (got < want) {
                if ((err = injectedFault(ReadStep::Read)))
                    return fail(failure(r.errorCode, reading, err));
                const ssize_t n = ::pread(fd, r.data.data() + got, size_t(want - got), got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(failure(r.errorCode, reading, errno));
                if (n == 0) {
                    whole = true;
                    break;
                }
                got += n;
            }
            r.data.truncate(got);
            if (enough(r.data, whole))
                break;
            step *= 2;
        }
    } catch (const std::bad_alloc&) {
        return fail(failure(r.errorCode, reading, ENOMEM));
    }
    ::close(fd);
    r.status = ReadStatus::Ok;
    return r;
}

} // namespace memokura::platform
