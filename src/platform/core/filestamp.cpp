#include "platform/core/filestamp.h"
#include "platform/core/paths.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace memokura::platform {

FileStamp stampOf(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

FileStamp currentStamp(const QString& path)
{
    struct stat st;
    if (::stat(nativePath(path).constData(), &st) != 0)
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
    // A file system with whole-second times shows nanoseconds of zero and needs a wider window.
    const qint64 window = (stamp.mtimeNs % 1'000'000'000 == 0) ? 2'000'000'000 : 50'000'000;
    if (stamp.mtimeNs >= readAtNs - window)
        return true;
    // A writer that sets the modification time back still moves the change time, unless it
    // wrote within the same tick of the coarse clock as the read.
    static const qint64 tick = [] {
        timespec res;
        return clock_getres(CLOCK_REALTIME_COARSE, &res) == 0
            ? qint64(res.tv_sec) * 1'000'000'000 + res.tv_nsec
            : qint64(10'000'000);
    }();
    return stamp.ctimeNs >= readAtNs - tick;
}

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

} // namespace memokura::platform
