#pragma once
#include "platform/core/safesave.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <vector>

// The names of a save's temporaries, for each system's save (safesave_posix.cpp,
// safesave_win.cpp).
namespace memokura::platform::savenames {

QByteArray baseOf(const QByteArray& path); // the last part of a path
QByteArray prefixFor(const QByteArray& base); // ".Memokura.ini.tmp-" for "Memokura.ini"
// Whether name is the prefix and six letters or digits: a temporary of a save.
bool isTemporaryName(const char* name, const QByteArray& prefix);

} // namespace memokura::platform::savenames

namespace memokura::platform {

// One save's calls into the system, in the order saveAtomically (safesave.cpp) makes them,
// which injects the test seam's faults and words the errors. Each step returns 0 or the errno
// of its failure. What a failed step leaves open or made, discard or the destructor undoes;
// once rename succeeded, only what is open is closed.
class SystemSave {
public:
    SystemSave(const QString& path, bool ownFileOnly);
    ~SystemSave();
    SystemSave(const SystemSave&) = delete;
    SystemSave& operator=(const SystemSave&) = delete;

    // The file that is replaced: a link's target, not the link (a link to nothing fails), and
    // the rights its replacement keeps. False with result's error and refusal set.
    bool findTarget(SaveResult& result);
    QString folder() const; // the target's, where the temporary is made
    void removeStaleTemporaries();
    int create(); // the temporary beside the target, the user's alone or with the target's rights
    QString temporary() const;
    int write(const std::vector<QByteArrayView>& pieces);
    bool settleModificationTime(); // see SaveResult::stampSettled
    int flush();
    int close(); // what stays open keeps the temporary ours until the rename
    bool moveLock(); // false: the instance lock refuses the rename (see moveLockTo)
    int rename(); // over the target, in one step
    void endLockMove(bool renamed);
    FileStamp stamp(); // of the renamed file
    int flushFolder();
    void discard(); // the temporary removed, before its rename

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace memokura::platform
