/*
 * Names errno values from a fixed table and maps Windows error codes onto errno values, so that a
 * failed Win32 call can be worded with strerror like a failed C runtime call. The two functions
 * share no state: a code from GetLastError goes through errnoOfWindowsError first, and its result
 * is a value errnoName can look up.
 */
#include "platform/core/oserror_win.h"
#include "platform/core/oserror.h"

#include <cerrno>

namespace memokura::platform {

// The C runtime has no name lookup; these are the errno values its file calls set.
QString errnoName(int err)
{
    struct Name {
        int err;
        const char* name;
    };
// #e keeps the argument's spelling, not its value: MEMOKURA_ERRNO(ENOENT) becomes {2, "ENOENT"}.
#define MEMOKURA_ERRNO(e)                                                                                    \
    {                                                                                                        \
        e, #e                                                                                                \
    }
    static constexpr Name names[] = {MEMOKURA_ERRNO(EPERM), MEMOKURA_ERRNO(ENOENT), MEMOKURA_ERRNO(EINTR),
        MEMOKURA_ERRNO(EIO), MEMOKURA_ERRNO(EBADF), MEMOKURA_ERRNO(EAGAIN), MEMOKURA_ERRNO(ENOMEM),
        MEMOKURA_ERRNO(EACCES), MEMOKURA_ERRNO(EBUSY), MEMOKURA_ERRNO(EEXIST), MEMOKURA_ERRNO(EXDEV),
        MEMOKURA_ERRNO(ENOTDIR), MEMOKURA_ERRNO(EISDIR), MEMOKURA_ERRNO(EINVAL), MEMOKURA_ERRNO(ENFILE),
        MEMOKURA_ERRNO(EMFILE), MEMOKURA_ERRNO(EFBIG), MEMOKURA_ERRNO(ENOSPC), MEMOKURA_ERRNO(EROFS),
        MEMOKURA_ERRNO(EPIPE), MEMOKURA_ERRNO(ENAMETOOLONG), MEMOKURA_ERRNO(ENOLCK), MEMOKURA_ERRNO(ENOSYS),
        MEMOKURA_ERRNO(ENOTEMPTY), MEMOKURA_ERRNO(EILSEQ)};
#undef MEMOKURA_ERRNO
    for (const Name& n : names)
        if (n.err == err)
            return QString::fromLatin1(n.name);
    // Not in the table: 0, for one, gives "0".
    return QString::number(err);
}

int errnoOfWindowsError(DWORD error)
{
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        // A held lock and a denied open both become EACCES, so a caller that must tell them apart
        // has to test the Windows code before converting it.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        // Success (0) ends here too and becomes EIO, so convert only after a call has failed.
        default: return EIO;
    }
}

} // namespace memokura::platform
