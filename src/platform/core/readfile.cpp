#include "platform/core/readfile.h"
#include "platform/core/faulthook.h"
#include "platform/core/oncores.h"
#include "platform/core/oserror.h"
#include "platform/core/readfile_system.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include <cerrno>

namespace memokura::platform {

void setReadFaultHook(ReadFaultHook hook) { faultHookOf<ReadStep>() = std::move(hook); }

namespace {

using sysread::File;

constexpr qsizetype ReadPiece = qsizetype(4) << 20;

// Fills data from the start of fd, in pieces read on the processor's cores: most of a read
// of tens of megabytes is the copy out of the page cache and the faults that give the fresh
// buffer its pages, which run on whichever core asks. How many bytes were read, fewer when
// the file ended early; -1 with *err set when a read failed.
qsizetype readInPieces(File fd, QByteArray& data, int* err)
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
            const qint64 n =
                sysread::readAt(fd, base + p.from + p.got, p.want - p.got, p.from + p.got, &p.error);
            if (n < 0)
                return;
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
File openForReading(const QString& path, ReadResult& r)
{
    r.status = ReadStatus::Failed;
    int err = injectedFault(ReadStep::Open);
    bool isLink = false;
    File fd = sysread::NoFile;
    if (!err)
        fd = sysread::openFile(path, &err, &isLink);
    if (err) {
        if ((err == ENOENT || err == ENOTDIR) && !isLink) {
            r.status = ReadStatus::Missing;
        } else {
            r.error = err == ENOENT
                ? QStringLiteral("%1: the file the link points to does not exist").arg(path)
                : failureText(r.errorCode, QStringLiteral("Opening %1").arg(path), err);
        }
        return sysread::NoFile;
    }
    return fd;
}

qint64& limitForTest()
{
    static qint64 limit = 0;
    return limit;
}

// Why a file of this type and size is not read, or nothing; *code is EFBIG for its size.
std::optional<QString> unreadableKind(const QString& path, const sysread::Info& st, int* code)
{
    if (!st.regular)
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (st.size > fileSizeLimit()) {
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
    const File fd = openForReading(path, r);
    if (fd == sysread::NoFile)
        return r;
    int err = 0;

    auto fail = [&](const QString& why) {
        sysread::closeFile(fd);
        r.status = ReadStatus::Failed;
        r.data = QByteArray();
        r.stamp = {};
        r.error = why;
        return r;
    };
    const QString reading = QStringLiteral("Reading %1").arg(path);
    try {
        for (int attempt = 0; attempt < 5; ++attempt) {
            sysread::Info st;
            if ((err = injectedFault(ReadStep::Stat)) || (err = sysread::infoOf(fd, &st)))
                return fail(failureText(r.errorCode, reading, err));
            if (const std::optional<QString> why = unreadableKind(path, st, &r.errorCode))
                return fail(*why);
            r.data = QByteArray(qsizetype(st.size), Qt::Uninitialized);
            const qsizetype got = readInPieces(fd, r.data, &err);
            if (got < 0)
                return fail(failureText(r.errorCode, reading, err));
            sysread::Info after;
            if ((err = injectedFault(ReadStep::Restat)) || (err = sysread::infoOf(fd, &after)))
                return fail(failureText(r.errorCode, reading, err));
            // What was read is the file only if nothing moved its stamp meanwhile.
            if (got == st.size && after.stamp == st.stamp) {
                r.stamp = after.stamp;
                sysread::closeFile(fd);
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
    const File fd = openForReading(path, r);
    if (fd == sysread::NoFile)
        return r;
    auto fail = [&](const QString& why) {
        sysread::closeFile(fd);
        r.status = ReadStatus::Failed;
        r.data = QByteArray();
        r.error = why;
        return r;
    };
    const QString reading = QStringLiteral("Reading %1").arg(path);
    try {
        sysread::Info st;
        int err = 0;
        if ((err = injectedFault(ReadStep::Stat)) || (err = sysread::infoOf(fd, &st)))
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
                const qint64 n = sysread::readAt(fd, r.data.data() + got, want - got, got, &err);
                if (n < 0)
                    return fail(failureText(r.errorCode, reading, err));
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
    sysread::closeFile(fd);
    r.status = ReadStatus::Ok;
    return r;
}

} // namespace memokura::platform
