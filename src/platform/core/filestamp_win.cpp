#include "platform/core/filestamp_win.h"
#include "platform/core/filestamp_system.h"
#include "platform/core/paths_win.h"

namespace memokura::platform {
namespace {

// File times count 100 ns from 1601; the stamps, like Linux's, count ns from 1970.
constexpr qint64 kEpochDifference100Ns = 116'444'736'000'000'000;

qint64 unixNs(qint64 fileTime100Ns) { return (fileTime100Ns - kEpochDifference100Ns) * 100; }

} // namespace

FileStamp stampOfHandle(HANDLE file)
{
    // The volume and file index are the device and inode; ChangeTime, like the change time
    // on Linux, moves with every write and no writer can set it.
    BY_HANDLE_FILE_INFORMATION id;
    FILE_BASIC_INFO times;
    if (!GetFileInformationByHandle(file, &id)
        || !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return {};
    return {quint64(id.dwVolumeSerialNumber), quint64(id.nFileIndexHigh) << 32 | id.nFileIndexLow,
        qint64(quint64(id.nFileSizeHigh) << 32 | id.nFileSizeLow), unixNs(times.LastWriteTime.QuadPart),
        unixNs(times.ChangeTime.QuadPart)};
}

FileStamp currentStamp(const QString& path)
{
    // Attributes only: a file open elsewhere, even for writing, still gives its stamp.
    const HANDLE file = CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    const FileStamp stamp = stampOfHandle(file);
    CloseHandle(file);
    return stamp;
}

qint64 wallClockNs()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return unixNs(qint64(quint64(now.dwHighDateTime) << 32 | now.dwLowDateTime));
}

qint64 coarseClockTickNs()
{
    // File times are taken from the system time, which moves in steps of the clock interrupt.
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (GetSystemTimeAdjustment(&adjustment, &increment, &disabled) && increment > 0)
        return qint64(increment) * 100;
    return 15'625'000;
}

bool settleModificationTimeOf(HANDLE file)
{
    // The coarse system time that later writes are stamped from, less one unit of 100 ns.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    --t.QuadPart;
    const FILETIME settled{t.LowPart, t.HighPart};
    FILE_BASIC_INFO times;
    return SetFileTime(file, nullptr, nullptr, &settled)
        && GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)
        && quint64(times.LastWriteTime.QuadPart) == t.QuadPart;
}

} // namespace memokura::platform
