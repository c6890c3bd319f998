#include "platform/core/readfile.h"
#include "platform/core/faulthook.h"
#include "platform/core/oncores.h"
#include "platform/core/oserror.h"
#include "platform/core/paths.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace memokura::platform {

void setReadFaultHook(ReadFaultHook hook) { faultHookOf<ReadStep>() = std::move(hook); }

namespace {

constexpr qsizetype ReadPiece = qsizetype(4) << 20;

// Fills data from the start of fd, in pieces read on the processor's cores: most of a read
// of tens of megabytes is the copy out of the page cache and the faults that give the fresh
// buffer its pages, which run on whichever core asks. How many bytes were read, fewer when
// the file ended early; -1 with *err set when a read failed.
qsizetype readInPieces(int fd, QByteArray& data, int* err)
{
    const qsizetype size = data.size();
    struct Piece {
        qsizetype from;
        qsizetype want;
        qsizetype got = 0;
        int error = 0;
    };
    std::vector<Piece> parts;
    for (qsizetype from = 0; from < size; from += ReadPiece) {
        // The test seam is asked once per piece, here, in order.
        if ((*err = injectedFault(ReadStep::Read)))
            return -1;
        parts.push_back({from, std::min(ReadPiece, size - from)});
    }
    char* const base = data.data();
    forEachOnCores(parts, [fd, base](Piece& p) {
        while (p.got < p.want) {
            const ssize_t n = ::pread(fd, base + p.from + p.got, size_t(p.want - p.got), p.from + p.got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                p.error = errno;
                return;
            }
            if (n == 0)
                return;
            p.got += n;
        }
    });
    qsizetype total = 0;
    for (const Piece& p : parts) {
        if (p.error) {
            *err = p.error;
            return -1;
        }
        total += p.got;
        if (p.got < p.want)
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
                : failureText(r.errorCode, QStringLiteral("Opening %1").arg(path), err);
        }
        return -1;
    }
    return fd;
}

qint64& limitForTest()
{
    static qint64 limit = 0;
    return limit;
}

// Why a file of this type and size is not read, or nothing; *code is EFBIG for its size.
std::optional<QString> unreadableKind(const QString& path, const struct stat& st, int* code)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (st.st_size > fileSizeLimit()) {
        *code = EFBIG;
        return QStringLiteral("%1 is larger than the %2 that is read").arg(path, fileSizeLimitText());
    }
    return std::nullopt;
}

} // namespace

qint64 fileSizeLimit() { return limitForTest() > 0 ? limitForTest() : MaxFileBytes; }

void setFileSizeLimitForTest(qint64 bytes) { limitForTest() = bytes; }

QString fileSizeLimitText()
{
    return limitForTest() > 0 ? QStringLiteral("%1 bytes").arg(limitForTest()) : QStringLiteral("1 GiB");
}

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
                return fail(failureText(r.errorCode, reading, err));
            if (const std::optional<QString> why = unreadableKind(path, st, &r.errorCode))
                return fail(*why);
            r.data = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
            const qsizetype got = readInPieces(fd, r.data, &err);
            if (got < 0)
                return fail(failureText(r.errorCode, reading, err));
            struct stat after;
            if ((err = injectedFault(ReadStep::Restat)) || (::fstat(fd, &after) != 0 && (err = errno)))
                return fail(failureText(r.errorCode, reading, err));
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
        return fail(failureText(r.errorCode, reading, ENOMEM));
    }
}

ReadResult readFileUntil(
    const QString& path, const std::function<bool(QByteArrayView head, bool whole)>& enough)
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
            return fail(failureText(r.errorCode, reading, err));
        if (const std::optional<QString> why = unreadableKind(path, st, &r.errorCode))
            return fail(*why);
        qsizetype got = 0, step = 64 * 1024;
        bool whole = false;
        while (!whole) {
            r.data.resize(got + step);
            const qsizetype want = got + step;
            while (got < want) {
                if ((err = injectedFault(ReadStep::Read)))
                    return fail(failureText(r.errorCode, reading, err));
                const ssize_t n = ::pread(fd, r.data.data() + got, size_t(want - got), got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(failureText(r.errorCode, reading, errno));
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
        return fail(failureText(r.errorCode, reading, ENOMEM));
    }
    ::close(fd);
    r.status = ReadStatus::Ok;
    return r;
}

} // namespace memokura::platform
