#include "platform/core/codepage.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace memokura::platform::cp932 {
namespace {

constexpr char16_t kNoChar = 0xFFFD;
constexpr quint16 kNoCode = 0xFFFF; // trail byte 0xFF never occurs, so no real code is 0xFFFF

// Both directions of the code page, filled once from glibc's "CP932" table (its "SJIS" is
// the JIS X 0208 table: 0x5C is the yen sign there and the vendor rows are missing).
struct Tables {
    std::array<char16_t, 0x10000> charOfCode; // every 16-bit code; kNoChar where none
    std::array<quint16, 0x10000> codeOfChar; // every BMP character; kNoCode where none

    Tables()
    {
        charOfCode.fill(kNoChar);
        codeOfChar.fill(kNoCode);
        iconv_t toUtf16 = iconv_open("UTF-16LE", "CP932");
        iconv_t fromUtf16 = iconv_open("CP932", "UTF-16LE");
        if (toUtf16 == iconv_t(-1) || fromUtf16 == iconv_t(-1)) {
            // Without the table every character would silently turn into '?' in stored files.
            qFatal("glibc iconv has no CP932 converter");
        }

        for (int b = 0; b < 256; ++b) {
            const char in[1] = {char(b)};
            charOfCode[b] = convertOne(toUtf16, in, 1);
        }
        for (int lead = 0x80; lead < 256; ++lead) {
            if (charOfCode[lead] != kNoChar)
                continue; // a character of its own, never the first half of a pair
            for (int trail = 0; trail < 256; ++trail) {
                const char in[2] = {char(lead), char(trail)};
                const char16_t ch = convertOne(toUtf16, in, 2);
                if (ch != kNoChar)
                    charOfCode[lead * 256 + trail] = ch;
            }
        }

        // Where several codes decode to one character, the code iconv encodes it to wins;
        // a code is kept only when it decodes back to the same character.
        for (quint32 code = 0; code < 0x10000; ++code) {
            const char16_t ch = charOfCode[code];
            if (ch == kNoChar || codeOfChar[ch] != kNoCode)
                continue;
            const char16_t in[1] = {ch};
            char out[4];
            const int len = run(fromUtf16, reinterpret_cast<const char*>(in), 2, out, sizeof out);
            quint16 preferred = kNoCode;
            if (len == 1)
                preferred = quint8(out[0]);
            else if (len == 2)
                preferred = quint16(quint8(out[0]) << 8 | quint8(out[1]));
            codeOfChar[ch] =
                (preferred != kNoCode && charOfCode[preferred] == ch) ? preferred : quint16(code);
        }
        iconv_close(toUtf16);
        iconv_close(fromUtf16);
    }

    // Converts in full or not at all; returns the bytes written, -1 on any failure.
    static int run(iconv_t cd, const char* in, size_t inLen, char* out, size_t outLen)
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

    // The one BMP character the bytes stand for, kNoChar when they are not exactly one.
    static char16_t convertOne(iconv_t cd, const char* in, size_t inLen)
    {
        char out[8];
        if (run(cd, in, inLen, out, sizeof out) != 2)
            return kNoChar;
        const char16_t ch = char16_t(quint8(out[0]) | quint8(out[1]) << 8);
        return (ch >= 0xD800 && ch <= 0xDFFF) || ch == 0xFEFF ? kNoChar : ch;
    }
};

const Tables& tables()
{
    static const std::unique_ptr<const Tables> t = std::make_unique<const Tables>();
    return *t;
}

// The byte ranges of the code page itself, also where its table has no character.
bool isLeadByte(quint8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrailByte(quint8 b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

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
