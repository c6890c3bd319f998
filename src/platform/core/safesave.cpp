#include "platform/core/safesave.h"
#include "platform/core/faulthook.h"
#include "platform/core/paths.h"
#include "platform/core/safesave_system.h"

#include <cstring>

namespace memokura::platform {

namespace savenames {

QByteArray baseOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

QByteArray prefixFor(const QByteArray& base) { return "." + base + ".tmp-"; }

bool isTemporaryName(const char* name, const QByteArray& prefix)
{
    if (strncmp(name, prefix.constData(), size_t(prefix.size())) != 0)
        return false;
    const char* rest = name + prefix.size();
    if (strlen(rest) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        const char c = rest[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace savenames

const char* saveStepName(SaveStep step)
{
    switch (step) {
        case SaveStep::Create: return "create";
        case SaveStep::Write: return "write";
        case SaveStep::Fsync: return "fsync";
        case SaveStep::Close: return "close";
        case SaveStep::Rename: return "rename";
        case SaveStep::DirFsync: return "dirfsync";
    }
    return "?";
}

void setSaveFaultHook(SaveFaultHook hook) { faultHookOf<SaveStep>() = std::move(hook); }

QString temporaryPrefix(const QString& path)
{
    return pathFromNative(savenames::prefixFor(savenames::baseOf(nativePath(path))));
}

SaveResult saveAtomically(const QString& path, const QByteArray& data)
{
    return saveAtomically(path, std::vector<QByteArrayView>{QByteArrayView(data)});
}

} // namespace memokura::platform
