#pragma once
#include "platform/core/filestamp.h"

#include <QString>

#include <cstdint>

// The system calls of the whole-file read (readfile.cpp), one twin per system:
// readfile_posix.cpp and readfile_win.cpp. Errors are errno values on both.
namespace memokura::platform::sysread {

using File = std::intptr_t; // a descriptor, or a HANDLE
constexpr File NoFile = -1;

// Opens the file for reading without waiting on a FIFO or device. NoFile when it cannot,
// with the errno in *err, and *isLink when a link is at the path (which leads nowhere then).
File openFile(const QString& path, int* err, bool* isLink);

struct Info {
    bool regular = false;
    qint64 size = 0;
    FileStamp stamp;
};
int infoOf(File file, Info* info); // 0, or the errno

// Up to want bytes at offset; the bytes read, 0 at the end, -1 with *err set. Safe to call
// from several threads at once on one file.
qint64 readAt(File file, char* to, qint64 want, qint64 offset, int* err);

void closeFile(File file);

} // namespace memokura::platform::sysread
