/*
 * Prompts for a secret on the controlling terminal, or takes a line from standard input, through
 * POSIX calls and iconv. Both paths go through the shared readLine, which calls back into readByte
 * for the bytes and reaches decodeOtherStrictly when the codeset is not UTF-8. For a secret, one
 * codeset serves both the prompt and the answer.
 */
#include "platform/core/terminal.h"

#include "platform/core/terminal_system.h"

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
namespace systerm {

void wipeBytes(void* p, size_t n) { explicit_bzero(p, n); }

bool readByte(int fd, char& c)
{
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        // A signal that interrupts the read is not the end of input, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

std::optional<QString> decodeOtherStrictly(QByteArrayView bytes, const QByteArray& codeset)
{
    const iconv_t cd = iconv_open("UTF-8", codeset.constData());
    if (cd == iconv_t(-1))
        return std::nullopt;
    // A character of any encoding iconv knows is at most four bytes of UTF-8 per input byte.
    std::array<char, MostLineBytes * 4> out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char* o = out.data();
    size_t outLeft = out.size();
    // The order matters: the size limit makes out big enough (1024 bytes in, at most 4096 out),
    // then the text is converted, then the call without input writes what a stateful encoding
    // still holds back. A sequence cut off at the end fails too.
    const bool whole = size_t(bytes.size()) <= MostLineBytes
        && iconv(cd, &in, &inLeft, &o, &outLeft) != size_t(-1)
        && iconv(cd, nullptr, nullptr, &o, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    std::optional<QString> text;
    const QByteArrayView utf8(out.data(), o - out.data());
    if (whole && utf8.isValidUtf8())
        text = QString::fromUtf8(utf8);
    // Runs on failure as well, since out may hold what was converted before the bad bytes.
    wipeBytes(out.data(), out.size());
    return text;
}

} // namespace systerm

using systerm::isUtf8;
using systerm::readLine;

namespace {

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
        // Only EILSEQ with room left is stepped over; a full buffer or a cut-off sequence ends the
        // loop with what is there.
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

QByteArray localeCodeset()
{
    // Qt switches the process to a UTF-8 locale at start, so the environment is asked anew.
    const locale_t loc = ::newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (loc == locale_t(0))
        return "UTF-8";
    // Copied into the QByteArray before loc is freed, as the returned string may go with it.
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
        // ECHONL still shows the line feed, so the cursor moves on after the hidden line.
        // TCSAFLUSH drops unread input, so nothing typed before echo went off enters the secret.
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
    // Text still in stdio's buffer, such as a prompt, has to go out before the read blocks.
    std::fflush(stdout);
    return readLine(STDIN_FILENO, "UTF-8");
}

// POSIX writes bytes as they are.
void writeStandardOutputAsBytes() { }

} // namespace memokura::platform
