#include "platform/core/codepage.h"
#include "platform/core/codepage_system.h"

#include <array>
#include <memory>

namespace memokura::platform::cp932 {
namespace {

constexpr char16_t kNoChar = 0xFFFD;
constexpr quint16 kNoCode = 0xFFFF; // trail byte 0xFF never occurs, so no real code is 0xFFFF

// The byte ranges of the code page itself, also where its table has no character.
bool isLeadByte(quint8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrailByte(quint8 b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The single bytes that are characters: ASCII and the half-width katakana. Windows' own
// table also gives 0x80 a character of its own, glibc's does not; a file reads the same on both.
bool isSingleByteChar(quint8 b) { return b < 0x80 || (b >= 0xA1 && b <= 0xDF); }

// Both directions of the code page, filled once from the system's own table.
struct Tables {
    std::array<char16_t, 0x10000> charOfCode; // every 16-bit code; kNoChar where none
    std::array<quint16, 0x10000> codeOfChar; // every BMP character; kNoCode where none

    Tables()
    {
        charOfCode.fill(kNoChar);
        codeOfChar.fill(kNoCode);
        const SystemConverter system;

        for (int b = 0; b < 256; ++b) {
            const char in[1] = {char(b)};
            if (isSingleByteChar(quint8(b)))
                charOfCode[b] = system.toChar(in, 1);
        }
        for (int lead = 0x80; lead < 256; ++lead) {
            if (charOfCode[lead] != kNoChar)
                continue; // a character of its own, never the first half of a pair
            for (int trail = 0; trail < 256; ++trail) {
                const char in[2] = {char(lead), char(trail)};
                const char16_t ch = system.toChar(in, 2);
                if (ch != kNoChar)
                    charOfCode[lead * 256 + trail] = ch;
            }
        }

        // Where several codes decode to one character, the code the system encodes it to
        // wins; a code is kept only when it decodes back to the same character.
        for (quint32 code = 0; code < 0x10000; ++code) {
            const char16_t ch = charOfCode[code];
            if (ch == kNoChar || codeOfChar[ch] != kNoCode)
                continue;
            char out[2];
            const int len = system.toBytes(ch, out);
            quint16 preferred = kNoCode;
            if (len == 1)
                preferred = quint8(out[0]);
            else if (len == 2)
                preferred = quint16(quint8(out[0]) << 8 | quint8(out[1]));
            codeOfChar[ch] =
                (preferred != kNoCode && charOfCode[preferred] == ch) ? preferred : quint16(code);
        }
    }
};

const Tables& tables()
{
    static const std::unique_ptr<const Tables> t = std::make_unique<const Tables>();
    return *t;
}

void appendCode(QByteArray& out, int code)
{
    if (code < 0)
        code = '?';
    if (code > 0xFF)
        out.append(char(code >> 8));
    out.append(char(code & 0xFF));
}

} // namespace

int codeOf(char32_t ch)
{
    if (ch >= 0x10000 || ch == kNoChar)
        return -1;
    const quint16 code = tables().codeOfChar[ch];
    return code == kNoCode ? -1 : code;
}

char32_t charOf(quint16 code) { return tables().charOfCode[code]; }

qsizetype codesOf(QStringView text, quint16* out, quint16 missing)
{
    const Tables& t = tables();
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    quint16* const start = out;
    while (p < end) {
        const char16_t u = *p++;
        if (!QChar::isSurrogate(u)) {
            const quint16 code = t.codeOfChar[u];
            *out++ = code == kNoCode ? missing : code;
            continue;
        }
        if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p))
            ++p;
        *out++ = missing; // nothing beyond the BMP is in the code page
    }
    return out - start;
}

void charsOf(const quint16* codes, qsizetype count, char16_t* out)
{
    const Tables& t = tables();
    for (qsizetype i = 0; i < count; ++i)
        out[i] = t.charOfCode[codes[i]];
}

QString unencodable(const QString& text)
{
    QString missing;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = p + text.size();
    while (p < end) {
        const bool pair = QChar::isHighSurrogate(*p) && p + 1 < end && QChar::isLowSurrogate(p[1]);
        const QStringView ch(p, pair ? 2 : 1);
        const bool lone = !pair && QChar::isSurrogate(*p);
        if ((pair || lone || codeOf(*p) < 0) && !missing.contains(ch))
            missing.append(ch);
        p += ch.size();
    }
    return missing;
}

QByteArray encode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = p + text.size();
    while (p < end) {
        if (QChar::isHighSurrogate(*p) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
            out.append('?'); // nothing beyond the BMP is in the code page
            p += 2;
            continue;
        }
        appendCode(out, QChar::isSurrogate(*p) ? -1 : codeOf(*p));
        ++p;
    }
    return out;
}

QString decode(const QByteArray& bytes)
{
    const Tables& t = tables();
    QString out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 b = quint8(bytes[i]);
        if (isLeadByte(b) && i + 1 < n && isTrailByte(quint8(bytes[i + 1]))) {
            // A pair that forms no character is one unknown character, as Windows reads it.
            out.append(QChar(t.charOfCode[b * 256 + quint8(bytes[i + 1])]));
            ++i;
        } else {
            out.append(QChar(t.charOfCode[b]));
        }
    }
    return out;
}

} // namespace memokura::platform::cp932
