#include "platform/core/paths.h"
#include "platform/core/readfile_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace memokura::platform::sysread {

File openFile(const QString& path, int* err, bool* isLink)
{
    const QByteArray name = nativePath(path);
    int fd;
    // Non-blocking, so that a FIFO or a device cannot hold the program before its type is
    // seen; for a regular file the flag changes nothing.
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        return fd;
    *err = errno;
    struct stat link;
    *isLink =
        (*err == ENOENT || *err == ENOTDIR) && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    return NoFile;
}

int infoOf(File file, Info* info)
{
    struct stat st;
    if (::fstat(int(file), &st) != 0)
        return errno;
    *info = {S_ISREG(st.st_mode), qint64(st.st_size), stampOf(st)};
    return 0;
}

qint64 readAt(File file, char* to, qint64 want, qint64 offset, int* err)
{
    for (;;) {
        const ssize_t n = ::pread(int(file), to, size_t(want), off_t(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            *err = errno;
            return -1;
        }
    }
}

void closeFile(File file) { ::close(int(file)); }

} // namespace memokura::platform::sysread
