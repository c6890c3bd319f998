#pragma once
#include "platform/core/filestamp.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace memokura::platform {

// The largest settings file that is read: many times any real one, and small enough that a
// hostile file cannot take the machine's memory.
constexpr qint64 MaxFileBytes = qint64(1) << 30;
// The limit in force, read and written alike: MaxFileBytes unless a test set a smaller one.
qint64 fileSizeLimit();
void setFileSizeLimitForTest(qint64 bytes); // 0 goes back to MaxFileBytes
// The limit as the user is told it: "1 GiB", or the bytes of a test's limit.
QString fileSizeLimitText();

// The steps of a read, for a test seam like the save's (read repeats per chunk).
enum class ReadStep { Open, Stat, Read, Restat };
using ReadFaultHook = std::function<int(ReadStep)>;
void setReadFaultHook(ReadFaultHook hook);

enum class ReadStatus { Ok, Missing, Failed };
struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    QByteArray data;
    FileStamp stamp;
    QString error;
    int errorCode = 0; // the errno of a failed read; EFBIG for a file above the limit
};
// The whole file, with the stamp of exactly what was read. Missing only when nothing is at
// the path; a link to nothing, anything but a regular file, a file above fileSizeLimit(), a
// file that keeps changing while it is read and a lack of memory all fail.
ReadResult readWholeFile(const QString& path);
// The file's start, read in growing steps until enough(head, whole) is true or the file ends
// (whole: head is all of it); for a value near the start of a large file. No stamp is taken.
ReadResult readFileUntil(
    const QString& path, const std::function<bool(QByteArrayView head, bool whole)>& enough);

} // namespace memokura::platform
