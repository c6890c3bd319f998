#pragma once
#include <QString>

struct stat;

// How the store trusts its parsed copy of the settings file without reading the file again.
//
// A file's stamp (device, inode, size, modification and change time) moves with every write and every
// replacement, with one exception: the kernel stamps writes from its coarse clock, which
// advances in ticks of a few milliseconds, so two writes of the same size within one tick can
// leave the same stamp. Two rules close that gap:
//
// - The check: a stamp taken when the file was read proves it unchanged only once the stamp
//   is older than one tick at the time of that read (stampIsRacy). A racy stamp makes the
//   reader read the file again and compare the bytes.
// - The settled time: a save sets its own file's time just below the coarse clock
//   (settleModificationTime). Every later write is stamped from that clock, so at or above
//   it, and always moves the time, even within the same tick. The stamp of such a save
//   proves the file unchanged at once, racy or not.
namespace memokura::platform {

// What proves a file unchanged since it was read: any write or replacement moves one of these.
// The modification time alone is not enough, since a writer may set it back (touch -r, a sync
// client); the change time is the kernel's own, which no writer can set, and a replaced file
// is another inode.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st);

// The stamp of the file at path now; size -1 when there is none.
FileStamp currentStamp(const QString& path);

// Nanoseconds of the wall clock that file times are taken from.
qint64 wallClockNs();

// Whether a file stamped `stamp` and read at `readAtNs` can still have been changed within
// the same tick of the file system's clock, so that an equal stamp does not prove it unchanged.
bool stampIsRacy(const FileStamp& stamp, qint64 readAtNs);

// Sets the open file's time just below the coarse clock. Whether the file system kept that
// time to the nanosecond, and so whether any later write is sure to move the stamp.
bool settleModificationTime(int fd);

} // namespace memokura::platform
