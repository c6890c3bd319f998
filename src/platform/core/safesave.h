#pragma once
#include "platform/core/filestamp.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

namespace memokura::platform {

// The steps of a save, in the order they run (write and fsync may repeat).
enum class SaveStep { Create, Write, Fsync, Close, Rename, DirFsync };
const char* saveStepName(SaveStep step);

// Test seam: called before each step; a non-zero result makes that step fail with that errno
// (ENOSPC, EIO, ...). Unset in the program.
using SaveFaultHook = std::function<int(SaveStep)>;
void setSaveFaultHook(SaveFaultHook hook);

struct SaveResult {
    bool ok = false; // the path holds the new contents
    QString error; // which step failed and why, in technical words, when not ok
    int errorCode = 0; // the errno of that failure
    // When ok: the folder would not flush, so the new name may not survive a crash.
    QString flushError;
    FileStamp stamp; // of the file now at the path, when ok
    // Whether the save settled its file's time (see filestamp.h), so that the stamp alone
    // proves the file unchanged.
    bool stampSettled = false;
    // Why saveOwnFileAtomically would not replace what is at the path, when it would not.
    enum class Refusal { None, Link, NotRegular, OthersFile };
    Refusal refusal = Refusal::None;
};

// Replaces the file at path by data so that at every moment the path holds either the old
// contents or the new ones: a temporary beside it, written, flushed and renamed over it, then
// the directory flushed. An existing file's mode is kept, and its owner and group where the
// process may set them; a new file is readable only by its owner. A link is followed; a link
// to nothing is refused. When not ok nothing at the path has changed and no temporary is
// left behind; ok means the path holds the new contents, flushed or not (flushError).
SaveResult saveAtomically(const QString& path, const QByteArray& data);
// The same for a file given as pieces, written one after another without joining them.
SaveResult saveAtomically(const QString& path, const std::vector<QByteArrayView>& pieces);

// saveAtomically for a file that must stay the user's alone, such as an export of plain text
// to a path the user named, perhaps in a shared folder: no final link is followed (ELOOP), an
// existing file is replaced only when it is a regular file of this user's (EPERM otherwise),
// and the file is readable by its owner only.
SaveResult saveOwnFileAtomically(const QString& path, const QByteArray& data);

// Whether two paths name one file (device and inode), links followed.
bool isSameFile(const QString& a, const QString& b);

// Prefix of the temporaries saveAtomically makes for path, e.g. ".Memokura.ini.tmp-".
QString temporaryPrefix(const QString& path);

} // namespace memokura::platform
