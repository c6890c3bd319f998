#include "platform/core/codepage_system.h"

#include <QtGlobal>

#include <iconv.h>

namespace memokura::platform::cp932 {
namespace {

iconv_t handle(void* p) { return static_cast<iconv_t>(p); }

// Converts in full or not at all; returns the bytes written, -1 on any failure.
int run(iconv_t cd, const char* in, size_t inLen, char* out, size_t outLen)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t left = inLen;
    size_t room = outLen;
    if (iconv(cd, &src, &left, &dst, &room) == size_t(-1) || left != 0)
        return -1;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == size_t(-1))
        return -1;
    return int(dst - out);
}

} // namespace

// glibc's "CP932" table; its "SJIS" is the JIS X 0208 table, where 0x5C is the yen sign and
// the vendor rows are missing.
SystemConverter::SystemConverter()
    : toUtf16_(iconv_open("UTF-16LE", "CP932")), fromUtf16_(iconv_open("CP932", "UTF-16LE"))
{
    if (handle(toUtf16_) == iconv_t(-1) || handle(fromUtf16_) == iconv_t(-1)) {
        // Without the table every character would silently turn into '?' in stored files.
        qFatal("glibc iconv has no CP932 converter");
    }
}

SystemConverter::~SystemConverter()
{
    iconv_close(handle(toUtf16_));
    iconv_close(handle(fromUtf16_));
}

char16_t SystemConverter::toChar(const char* bytes, std::size_t length) const
{
    char out[8];
    if (run(handle(toUtf16_), bytes, length, out, sizeof out) != 2)
        return 0xFFFD;
    const char16_t ch = char16_t(quint8(out[0]) | quint8(out[1]) << 8);
    return (ch >= 0xD800 && ch <= 0xDFFF) || ch == 0xFEFF ? char16_t(0xFFFD) : ch;
}

int SystemConverter::toBytes(char16_t ch, char* out) const
{
    const char in[2] = {char(ch & 0xFF), char(ch >> 8)};
    char buf[4];
    const int len = run(handle(fromUtf16_), in, 2, buf, sizeof buf);
    if (len != 1 && len != 2)
        return 0;
    out[0] = buf[0];
    out[1] = len == 2 ? buf[1] : 0;
    return len;
}

} // namespace memokura::platform::cp932
