/*
 * Converts paths between the kernel's bytes and QString without loss, and derives folders from
 * them. pathFromNative turns each byte that is not part of valid UTF-8 into one lone low
 * surrogate, and nativePath turns it back. Both rely on the same base and range, so they must
 * change together.
 */
#include "platform/core/paths.h"

namespace memokura::platform {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// Starts at 0x80 because a byte below that is valid UTF-8 by itself and is never escaped.
bool isEscape(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when there is none.
int utf8Length(const unsigned char* p, qsizetype left)
{
    const unsigned char b = p[0];
    int n;
    char32_t c;
    if (b < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, so the check at the end needs no case for two
    // bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

QString pathFromNative(QByteArrayView native)
{
    if (native.isValidUtf8())
        return QString::fromUtf8(native);
    QString out;
    const auto* p = reinterpret_cast<const unsigned char*>(native.data());
    const qsizetype size = native.size();
    for (qsizetype i = 0; i < size;) {
        const int n = utf8Length(p + i, size - i);
        if (n == 0) {
            // Only this byte is consumed and decoding resumes at the next: 0x83 0x41 becomes
            // U+DC83 and "A".
            out += QChar(char16_t(EscapeBase + p[i]));
            ++i;
        } else {
            out += QString::fromUtf8(reinterpret_cast<const char*>(p + i), n);
            i += n;
        }
    }
    return out;
}

QByteArray nativePath(const QString& path)
{
    QByteArray out;
    const auto* u = reinterpret_cast<const char16_t*>(path.constData());
    const qsizetype size = path.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        // A low surrogate after a high one is half of a real character, not an escaped byte.
        if (!isEscape(u[i]) || (i > 0 && u[i - 1] >= 0xD800 && u[i - 1] <= 0xDBFF))
            continue;
        out += QStringView(path).mid(start, i - start).toUtf8();
        out += char(u[i] - EscapeBase);
        start = i + 1;
    }
    // An escape sets start to at least 1, so 0 means none was found.
    if (start == 0)
        return path.toUtf8();
    out += QStringView(path).mid(start).toUtf8();
    return out;
}

QString userStateFolder()
{
    QString base = environmentPath(StateHomeVariable);
    // An unset variable gives an empty string, which is not absolute either, so both cases fall
    // back to the home folder.
    if (!isAbsolutePath(base))
        base = homeFolder() + u'/' + QLatin1String(StateHomeInHome);
    return base + u'/' + QLatin1String(OwnFolderName);
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // A trailing slash counts as a separator: "a/b/" gives "a/b", not "a".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

} // namespace memokura::platform
