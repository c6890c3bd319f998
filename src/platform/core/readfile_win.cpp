#include "platform/core/filestamp_win.h"
#include "platform/core/oserror_win.h"
#include "platform/core/paths_win.h"
#include "platform/core/readfile_system.h"

#include <windows.h>

namespace memokura::platform::sysread {
namespace {

HANDLE handleOf(File file) { return reinterpret_cast<HANDLE>(file); }

} // namespace

File openFile(const QString& path, int* err, bool* isLink)
{
    // Others may go on reading, writing, renaming and deleting it, as on Linux; the save's
    // rename over the file must not fail because the program has it open.
    const std::wstring name = widePath(path);
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        return reinterpret_cast<File>(file);
    *err = errnoOfWindowsError(GetLastError());
    const DWORD attributes = GetFileAttributesW(name.c_str());
    *isLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return NoFile;
}

int infoOf(File file, Info* info)
{
    // Disks alone: a pipe, a console or a folder is no regular file.
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK)
        return (*info = {}), 0;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handleOf(file), FileStandardInfo, &standard, sizeof standard))
        return errnoOfWindowsError(GetLastError());
    const FileStamp stamp = stampOfHandle(handleOf(file));
    if (stamp.size < 0)
        return errnoOfWindowsError(GetLastError());
    *info = {!standard.Directory, qint64(standard.EndOfFile.QuadPart), stamp};
    return 0;
}

qint64 readAt(File file, char* to, qint64 want, qint64 offset, int* err)
{
    // An OVERLAPPED offset reads at that place without moving a shared file pointer.
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset));
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    const DWORD chunk = DWORD(qMin<qint64>(want, 1 << 30));
    if (ReadFile(handleOf(file), to, chunk, &got, &at))
        return got;
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF)
        return 0;
    *err = errnoOfWindowsError(error);
    return -1;
}

void closeFile(File file) { CloseHandle(handleOf(file)); }

} // namespace memokura::platform::sysread
