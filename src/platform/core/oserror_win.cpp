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
    return QString::number(err);
}

} // namespace memokura::platform
