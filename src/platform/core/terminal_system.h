#pragma once
#include "platform/core/terminal.h"

#include <cstddef>

// Between the line reading that every system shares (terminal.cpp) and its system calls, one
// twin per system: terminal_posix.cpp and terminal_win.cpp.
namespace memokura::platform::systerm {

bool isUtf8(const QByteArray& codeset);

// One byte of the descriptor; false at the end of input or on an error.
bool readByte(int fd, char& c);

// A wipe that the compiler may not leave out.
void wipeBytes(void* p, std::size_t n);

// bytes in codeset, which is not UTF-8; the strict decode of decodeStrictly.
std::optional<QString> decodeOtherStrictly(QByteArrayView bytes, const QByteArray& codeset);

// One line of fd, decoded strictly from codeset.
TypedLine readLine(int fd, const QByteArray& codeset);

} // namespace memokura::platform::systerm
