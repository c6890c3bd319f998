/*
 * Turns stat results into stamps in nanoseconds, and reads the precise clock for the present time
 * but the coarse one for the tick and the settled time.
 */
#include "platform/core/filestamp.h"
#include "platform/core/filestamp_system.h"
#include "platform/core/paths.h"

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
    // Any failure, not just a missing file, gives the empty stamp.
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

qint64 coarseClockTickNs()
{
    timespec res;
    return clock_getres(CLOCK_REALTIME_COARSE, &res) == 0 ? qint64(res.tv_sec) * 1'000'000'000 + res.tv_nsec
                                                          : qint64(10'000'000);
}

bool settleModificationTime(int fd)
{
    timespec t;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0)
        return false;
    // Borrows a second at zero, since nanoseconds must stay within 0 to 999'999'999: 5 s 0 ns
    // becomes 4 s 999'999'999 ns.
    if (t.tv_nsec > 0) {
        --t.tv_nsec;
    } else {
        --t.tv_sec;
        t.tv_nsec = 999'999'999;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    struct stat st;
    // Reads the time back because futimens can succeed while the file system stores it rounded.
    return ::futimens(fd, times) == 0 && ::fstat(fd, &st) == 0 && st.st_mtim.tv_sec == t.tv_sec
        && st.st_mtim.tv_nsec == t.tv_nsec;
}

} // namespace memokura::platform
