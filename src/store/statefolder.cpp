#include "store/statefolder.h"

#include "platform/core/paths.h"

namespace memokura::store {

QString stateFolder()
{
    // A relative value is to be ignored, as the base directory specification says.
    QString base = platform::environmentPath("XDG_STATE_HOME");
    if (base.isEmpty() || !base.startsWith(u'/'))
        base = platform::homeFolder() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/memokura");
}

} // namespace memokura::store
