// The code page decoder over arbitrary bytes. Checks that every byte ends up in exactly one
// character, that a decoded character has a code leading back to it, that encoding what was
// decoded and decoding again changes nothing but unknown characters (which become '?'), and
// that the bulk conversions agree with the single-character ones.
#include "platform/core/codepage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace memokura;
using namespace memokura::platform;

namespace {

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "codepage: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = platform::cp932::decode(bytes);
    if (text.size() > bytes.size() || 2 * text.size() < bytes.size())
        fail("a character is not made of one or two bytes");

    QString expected = text;
    for (QChar& c : expected)
        if (c == QChar(0xFFFD))
            c = u'?';
    for (QChar c : text) {
        if (c == QChar(0xFFFD))
            continue;
        const int code = platform::cp932::codeOf(c.unicode());
        if (code < 0 || platform::cp932::charOf(quint16(code)) != c.unicode())
            fail("a decoded character has no code that leads back to it");
    }
    if (platform::cp932::decode(platform::cp932::encode(text)) != expected)
        fail("encoding and decoding again changed a known character");

    std::vector<quint16> codes(size_t(text.size()) + 1);
    const qsizetype n = platform::cp932::codesOf(text, codes.data(), 0x3F);
    if (n != text.size())
        fail("codesOf counted a different number of characters");
    std::vector<char16_t> chars(size_t(n) + 1);
    platform::cp932::charsOf(codes.data(), n, chars.data());
    for (qsizetype i = 0; i < n; ++i) {
        const int single = platform::cp932::codeOf(text[i].unicode());
        if (codes[size_t(i)] != (single < 0 ? 0x3F : single))
            fail("codesOf disagrees with codeOf");
        if (chars[size_t(i)] != platform::cp932::charOf(codes[size_t(i)]))
            fail("charsOf disagrees with charOf");
    }

    // Every 16-bit code from the input: a character that has a code comes back to it.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const quint16 code = quint16(data[i] << 8 | data[i + 1]);
        const char32_t ch = platform::cp932::charOf(code);
        if (ch != 0xFFFD && platform::cp932::charOf(quint16(platform::cp932::codeOf(ch))) != ch)
            fail("charOf gives a character whose code leads elsewhere");
    }
    return 0;
}
