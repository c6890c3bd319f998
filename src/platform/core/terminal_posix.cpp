#include "platform/core/terminal.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace memokura::platform {
namespace {

void wipeBytes(void* p, size_t n) { explicit_bzero(p, n); }

// Overwrites the stack below the caller, where a conversion of the line just ran and may have
// left pieces of it in its own buffers.
[[gnu::noinline]] void scrubStack()
{
    char area[32 * 1024];
    explicit_bzero(area, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

bool isUtf8(const QByteArray& codeset)
{
    return codeset.compare("UTF-8", Qt::CaseInsensitive) == 0
        || codeset.compare("UTF8", Qt::CaseInsensitive) == 0;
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
    for (char c;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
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

// The prompt in the terminal's encoding; characters it cannot show become '?'.
QByteArray encodeFor(const QString& text, const QByteArray& codeset)
{
    const QByteArray utf8 = text.toUtf8();
    if (isUtf8(codeset))
        return utf8;
    const iconv_t cd = iconv_open((codeset + "//TRANSLIT").constData(), "UTF-8");
    if (cd == iconv_t(-1))
        return utf8;
    QByteArray out(utf8.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1) || errno != EILSEQ || outLeft == 0)
            break;
        ++in;
        --inLeft;
        *o++ = '?';
        --outLeft;
    }
    iconv_close(cd);
    out.truncate(o - out.data());
    return out;
}

} // namespace

std::optional<QString> decodeStrictly(QByteArrayView bytes, const QByteArray& codeset)
{
    if (isUtf8(codeset)) {
        if (!bytes.isValidUtf8())
            return std::nullopt;
        return QString::fromUtf8(bytes);
    }
    const iconv_t cd = iconv_open("UTF-8", codeset.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    // A character of any encoding iconv knows is at most four bytes of UTF-8 per input byte.
    std::array<char, MostLineBytes * 4> out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char* o = out.data();
    size_t outLeft = out.size();
    const bool whole = size_t(bytes.size()) <= MostLineBytes
        && iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1)
        && iconv(cd, nullptr, nullptr, &o, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    std::optional<QString> text;
    const QByteArrayView utf8(out.data(), o - out.data());
    if (whole && utf8.isValidUtf8())
        text = QString::fromUtf8(utf8);
    wipeBytes(out.data(), out.size());
    return text;
}

QByteArray localeCodeset()
{
    // Qt switches the process to a UTF-8 locale at start, so the environment is asked anew.
    const locale_t loc = ::newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (loc == locale_t(0))
        return "UTF-8";
    QByteArray codeset = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
    if (codeset.isEmpty() || codeset == "ANSI_X3.4-1968")
        return "UTF-8";
    return codeset;
}

TypedLine readSecretFromTerminal(const QString& prompt)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return {};
    const QByteArray codeset = localeCodeset();
    const QByteArray p = encodeFor(prompt, codeset);
    [[maybe_unused]] ssize_t w = ::write(tty, p.constData(), size_t(p.size()));
    termios before{};
    const bool isTty = ::tcgetattr(tty, &before) == 0;
    if (isTty) {
        termios quiet = before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    TypedLine line = readLine(tty, codeset);
    if (isTty)
        ::tcsetattr(tty, TCSAFLUSH, &before);
    ::close(tty);
    return line;
}

TypedLine readLineFromStdin()
{
    std::fflush(stdout);
    return readLine(STDIN_FILENO, "UTF-8");
}

} // namespace memokura::platform
