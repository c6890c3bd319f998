#include "platform/core/safesave.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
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

FileStamp stampOf(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Sets the file's time just below the kernel's coarse clock, which every later write to it
// is stamped from, so that such a write always moves the time, even within the same tick.
// Whether the file system kept the time to the nanosecond, and so whether that holds.
bool settleModificationTime(int fd)
{
    timespec t;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0)
        return false;
    if (t.tv_nsec > 0) {
        --t.tv_nsec;
    } else {
        --t.tv_sec;
        t.tv_nsec = 999'999'999;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    struct stat st;
    return ::futimens(fd, times) == 0 && ::fstat(fd, &st) == 0 && st.st_mtim.tv_sec == t.tv_sec
        && st.st_mtim.tv_nsec == t.tv_nsec;
}

QString errnoText(int err) { return QString::fromLocal8Bit(strerror(err)); }

QString failure(const QString& what, int err) { return what + QStringLiteral(": ") + errnoText(err); }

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

bool writeAll(int fd, const std::vector<QByteArrayView>& pieces, int* err)
{
    // As many pieces as one writev takes; a short write resumes inside the piece it stopped in.
    std::vector<iovec> window;
    size_t next = 0;
    for (;;) {
        for (; next < pieces.size() && window.size() < size_t(IOV_MAX); ++next)
            if (!pieces[next].isEmpty())
                window.push_back({const_cast<char*>(pieces[next].data()), size_t(pieces[next].size())});
        if (window.empty())
            return true;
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
        size_t done = size_t(n), whole = 0;
        while (whole < window.size() && done >= window[whole].iov_len)
            done -= window[whole++].iov_len;
        if (whole < window.size()) {
            window[whole].iov_base = static_cast<char*>(window[whole].iov_base) + done;
            window[whole].iov_len -= done;
        }
        window.erase(window.begin(), window.begin() + qsizetype(whole));
    }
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

// A second name for the old file, so that a failure after the rename can put it back.
QByteArray linkBackup(const QByteArray& target, const QByteArray& dir, const QByteArray& prefix)
{
    static const char alnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray name = dir + '/' + prefix;
        for (int i = 0; i < 6; ++i)
            name.append(alnum[QRandomGenerator::global()->bounded(62)]);
        if (::link(target.constData(), name.constData()) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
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

QString temporaryPrefix(const QString& path)
{
    return QFile::decodeName(prefixFor(baseOf(QFile::encodeName(path))));
}

SaveResult saveAtomically(const QString& path, const QByteArray& data)
{
    return saveAtomically(path, std::vector<QByteArrayView>{QByteArrayView(data)});
}

SaveResult saveAtomically(const QString& path, const std::vector<QByteArrayView>& pieces)
{
    SaveResult result;
    QByteArray target = QFile::encodeName(path);

    // Replace what a symbolic link points at, not the link.
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.constData(), nullptr)) {
            target = real;
            free(real);
        }
    }

    bool existed = false;
    mode_t mode = 0600;
    if (::stat(target.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            result.error = failure(QStringLiteral("%1 is not a regular file").arg(path),
                                   S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            return result;
        }
        // A file made read-only stays as it is, as on the system the format comes from.
        if (::access(target.constData(), W_OK) != 0) {
            result.error = failure(QStringLiteral("Writing %1").arg(path), errno);
            return result;
        }
        existed = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        result.error = failure(QStringLiteral("Examining %1").arg(path), errno);
        return result;
    }

    const QByteArray dir = parentOf(target);
    const QByteArray prefix = prefixFor(baseOf(target));
    const QString dirText = QFile::decodeName(dir);
    removeStaleTemporaries(dir, prefix);

    QByteArray temp = dir + '/' + prefix + "XXXXXX";
    int err = injectedFault(SaveStep::Create);
    int fd = -1;
    if (!err) {
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            err = errno;
        else if (::fchmod(fd, mode) != 0)
            err = errno;
    }
    if (err) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.constData());
        }
        result.error = failure(QStringLiteral("Creating a temporary file in %1").arg(dirText), err);
        return result;
    }

    const QString tempText = QFile::decodeName(temp);
    auto abandon = [&](const QString& what, int e) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        result.error = failure(what, e);
        return result;
    };

    if ((err = injectedFault(SaveStep::Write)) || !writeAll(fd, pieces, &err))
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

    const QByteArray backup = existed ? linkBackup(target, dir, prefix) : QByteArray();
    if ((err = injectedFault(SaveStep::Rename))
        || (::rename(temp.constData(), target.constData()) != 0 && (err = errno))) {
        if (!backup.isEmpty())
            ::unlink(backup.constData());
        return abandon(QStringLiteral("Replacing %1").arg(path), err);
    }

    if ((err = injectedFault(SaveStep::DirFsync)) || (err = fsyncDirectory(dir))) {
        // The new name may not survive a crash; put the old file back so that the failure the
        // caller reports matches what the path holds.
        if (!backup.isEmpty())
            ::rename(backup.constData(), target.constData());
        else if (!existed)
            ::unlink(target.constData());
        fsyncDirectory(dir);
        result.error = failure(QStringLiteral("Flushing the folder %1 to disk").arg(dirText), err);
        result.stamp = {};
        return result;
    }
    if (!backup.isEmpty())
        ::unlink(backup.constData());
    result.ok = true;
    return result;
}

ReadResult readWholeFile(const QString& path)
{
    ReadResult r;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            r.status = ReadStatus::Missing;
        } else {
            r.status = ReadStatus::Failed;
            r.error = failure(QStringLiteral("Opening %1").arg(path), errno);
        }
        return r;
    }
    struct stat st;
    for (int attempt = 0;; ++attempt) {
        const bool statted = ::fstat(fd, &st) == 0;
        if (!statted || !S_ISREG(st.st_mode)) {
            const int e = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            r.status = ReadStatus::Failed;
            r.error = failure(QStringLiteral("Reading %1").arg(path), e);
            r.data.clear();
            return r;
        }
        r.data = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        int err = 0;
        while (got < r.data.size()) {
            const ssize_t n = ::pread(fd, r.data.data() + got, size_t(r.data.size() - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        if (err) {
            ::close(fd);
            r.status = ReadStatus::Failed;
            r.error = failure(QStringLiteral("Reading %1").arg(path), err);
            r.data.clear();
            return r;
        }
        struct stat after;
        // A file that changed size while it was read is read again.
        if (::fstat(fd, &after) == 0 && after.st_size == qint64(got) && got == st.st_size
            && stampOf(after) == stampOf(st)) {
            r.stamp = stampOf(after);
            break;
        }
        if (attempt == 4) {
            r.data.truncate(got);
            r.stamp = stampOf(after);
            break;
        }
    }
    ::close(fd);
    r.status = ReadStatus::Ok;
    return r;
}

ReadResult readFileUntil(const QString& path,
                         const std::function<bool(QByteArrayView head, bool whole)>& enough)
{
    ReadResult r;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            r.status = ReadStatus::Missing;
        } else {
            r.status = ReadStatus::Failed;
            r.error = failure(QStringLiteral("Opening %1").arg(path), errno);
        }
        return r;
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int e = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        r.status = ReadStatus::Failed;
        r.error = failure(QStringLiteral("Reading %1").arg(path), e);
        return r;
    }
    qsizetype got = 0, step = 64 * 1024;
    bool whole = false;
    while (!whole) {
        r.data.resize(got + step);
        const qsizetype want = got + step;
        while (got < want) {
            const ssize_t n = ::pread(fd, r.data.data() + got, size_t(want - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int e = errno;
                ::close(fd);
                r.status = ReadStatus::Failed;
                r.error = failure(QStringLiteral("Reading %1").arg(path), e);
                r.data.clear();
                return r;
            }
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
    ::close(fd);
    r.status = ReadStatus::Ok;
    return r;
}

FileStamp currentStamp(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampOf(st);
}

qint64 wallClockNs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool stampIsRacy(const FileStamp& stamp, qint64 readAtNs)
{
    // File times advance in ticks of the kernel's coarse clock (a few ms); a file system with
    // whole-second times shows nanoseconds of zero and needs a wider window.
    const qint64 window = (stamp.mtimeNs % 1'000'000'000 == 0) ? 2'000'000'000 : 50'000'000;
    return stamp.mtimeNs >= readAtNs - window;
}

} // namespace memokura::platform
