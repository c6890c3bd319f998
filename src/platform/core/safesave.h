#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

namespace memokura::platform {

// What proves a file unchanged since it was read: any write or replacement moves one of these.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The steps of a save, in the order they run (write and fsync may repeat).
enum class SaveStep { Create, Write, Fsync, Close, Rename, DirFsync };
const char* saveStepName(SaveStep step);

// Test seam: called before each step; a non-zero result makes that step fail with that errno
// (ENOSPC, EIO, ...). Unset in the program.
using SaveFaultHook = std::function<int(SaveStep)>;
void setSaveFaultHook(SaveFaultHook hook);

struct SaveResult {
    bool ok = false;
    QString error;   // which step failed and why, for the user
    FileStamp stamp; // of the file now at the path, when ok
    // Whether any later write to the file moves its stamp, however soon it comes; then the
    // stamp alone proves the file unchanged, with no tick of the file clock to wait out.
    bool stampSettled = false;
};

// Replaces the file at path by data so that at every moment the path holds either the old
// contents or the new ones: a temporary beside it, written, flushed and renamed over it, then
// the directory flushed. An existing file's mode is kept; a new file is readable only by its
// owner. On failure nothing at the path has changed and no temporary is left behind.
SaveResult saveAtomically(const QString& path, const QByteArray& data);
// The same for a file given as pieces, written one after another without joining them.
SaveResult saveAtomically(const QString& path, const std::vector<QByteArrayView>& pieces);

// Prefix of the temporaries saveAtomically makes for path, e.g. ".Memokura.ini.tmp-".
QString temporaryPrefix(const QString& path);

enum class ReadStatus { Ok, Missing, Failed };
struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    QByteArray data;
    FileStamp stamp;
    QString error;
};
// The whole file, with the stamp of exactly what was read.
ReadResult readWholeFile(const QString& path);
// The file's start, read in growing steps until enough(head, whole) is true or the file ends
// (whole: head is all of it); for a value near the start of a large file. No stamp is taken.
ReadResult readFileUntil(const QString& path,
                         const std::function<bool(QByteArrayView head, bool whole)>& enough);

// The stamp of the file at path now; size -1 when there is none.
FileStamp currentStamp(const QString& path);

// Nanoseconds of the wall clock that file times are taken from.
qint64 wallClockNs();

// Whether a file stamped `stamp` and read at `readAtNs` can still have been changed within
// the same tick of the file system's clock, so that an equal stamp does not prove it unchanged.
bool stampIsRacy(const FileStamp& stamp, qint64 readAtNs);

} // namespace memokura::platform
