#include "platform/core/filestamp.h"
#include "platform/core/filestamp_system.h"

namespace memokura::platform {

bool stampIsRacy(const FileStamp& stamp, qint64 readAtNs)
{
    // A file system with whole-second times shows nanoseconds of zero and needs a wider window.
    const qint64 window = (stamp.mtimeNs % 1'000'000'000 == 0) ? 2'000'000'000 : 50'000'000;
    if (stamp.mtimeNs >= readAtNs - window)
        return true;
    // A writer that sets the modification time back still moves the change time, unless it
    // wrote within the same tick of the coarse clock as the read.
    static const qint64 tick = coarseClockTickNs();
    return stamp.ctimeNs >= readAtNs - tick;
}

} // namespace memokura::platform
