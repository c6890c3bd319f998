#include "platform/core/safesave.h"
#include "platform/core/faulthook.h"
#include "platform/core/oserror.h"
#include "platform/core/paths.h"
#include "platform/core/safesave_system.h"

#include <cerrno>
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

namespace {

SaveResult save(const QString& path, const std::vector<QByteArrayView>& pieces, bool ownFileOnly)
{
    SaveResult result;
    SystemSave system(path, ownFileOnly);
    if (!system.findTarget(result))
        return result;
    system.removeStaleTemporaries();
    int err = injectedFault(SaveStep::Create);
    if (err || (err = system.create())) {
        result.error = failureText(
            result.errorCode, QStringLiteral("Creating a temporary file in %1").arg(system.folder()), err);
        return result;
    }
    // From here a failure removes the temporary.
    auto fail = [&](const QString& what, int e) {
        system.discard();
        result.stamp = {};
        result.stampSettled = false;
        result.error = failureText(result.errorCode, what, e);
        return result;
    };
    const QString temp = system.temporary();
    if ((err = injectedFault(SaveStep::Write)) || (err = system.write(pieces)))
        return fail(QStringLiteral("Writing %1").arg(temp), err);
    result.stampSettled = system.settleModificationTime();
    if ((err = injectedFault(SaveStep::Fsync)) || (err = system.flush()))
        return fail(QStringLiteral("Flushing %1 to disk").arg(temp), err);
    if ((err = injectedFault(SaveStep::Close)) || (err = system.close()))
        return fail(QStringLiteral("Closing %1").arg(temp), err);
    // The instance lock goes with the file: from the rename on, the new file is what others lock.
    err = system.moveLock() ? injectedFault(SaveStep::Rename) : ENOLCK;
    if (!err)
        err = system.rename();
    system.endLockMove(err == 0);
    if (err)
        return fail(QStringLiteral("Replacing %1").arg(path), err);
    // A rename may move the file's change time: the stamp is the file's as it now lies.
    result.stamp = system.stamp();
    // From here the path holds the new contents and the change has taken effect; a folder that
    // will not flush only leaves it uncertain whether the new name survives a crash. Putting
    // the old file back could fail as well, so the save says what happened.
    result.ok = true;
    err = injectedFault(SaveStep::DirFsync);
    if (err || (err = system.flushFolder()))
        result.flushError = failureText(
            result.errorCode, QStringLiteral("Flushing the folder %1 to disk").arg(system.folder()), err);
    return result;
}

} // namespace

SaveResult saveAtomically(const QString& path, const QByteArray& data)
{
    return saveAtomically(path, std::vector<QByteArrayView>{QByteArrayView(data)});
}

SaveResult saveAtomically(const QString& path, const std::vector<QByteArrayView>& pieces)
{
    return save(path, pieces, false);
}

SaveResult saveOwnFileAtomically(const QString& path, const QByteArray& data)
{
    return save(path, {QByteArrayView(data)}, true);
}

} // namespace memokura::platform
