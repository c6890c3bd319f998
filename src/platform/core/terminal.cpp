#include "platform/core/terminal.h"

#include "platform/core/terminal_system.h"

#include <array>

namespace memokura::platform {
namespace systerm {
namespace {

// Overwrites the stack below the caller, where a conversion of the line just ran and may have
// left pieces of it in its own buffers.
[[gnu::noinline]] void scrubStack()
{
    char area[32 * 1024];
    wipeBytes(area, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// Reads up to a line feed into a fixed buffer, one byte at a time so that no byte of a later
// line is taken from the descriptor.
struct RawLine {
    std::array<char, MostLineBytes> bytes;
    qsizetype size = 0;
    bool any = false;
    bool tooLong = false;
    ~RawLine() { wipeBytes(bytes.data(), bytes.size()); }
};

void readRawLine(int fd, RawLine& line)
{
    for (char c; readByte(fd, c);) {
        line.any = true;
        if (c == '\n')
            break;
        if (line.size == MostLineBytes)
            line.tooLong = true;
        else
            line.bytes[size_t(line.size++)] = c;
        c = 0;
    }
    if (line.size > 0 && line.bytes[size_t(line.size - 1)] == '\r')
        line.bytes[size_t(--line.size)] = 0;
}

} // namespace

bool isUtf8(const QByteArray& codeset)
{
    return codeset.compare("UTF-8", Qt::CaseInsensitive) == 0
        || codeset.compare("UTF8", Qt::CaseInsensitive) == 0;
}

TypedLine readLine(int fd, const QByteArray& codeset)
{
    RawLine raw;
    readRawLine(fd, raw);
    TypedLine typed;
    if (!raw.any)
        return typed;
    if (raw.tooLong) {
        typed.status = TypedLine::Status::TooLong;
        return typed;
    }
    std::optional<QString> text = decodeStrictly(QByteArrayView(raw.bytes.data(), raw.size), codeset);
    scrubStack();
    if (!text) {
        typed.status = TypedLine::Status::NotText;
        return typed;
    }
    typed.status = TypedLine::Status::Read;
    typed.text = std::move(*text);
    return typed;
}

} // namespace systerm

std::optional<QString> decodeStrictly(QByteArrayView bytes, const QByteArray& codeset)
{
    if (!systerm::isUtf8(codeset))
        return systerm::decodeOtherStrictly(bytes, codeset);
    if (!bytes.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace memokura::platform
