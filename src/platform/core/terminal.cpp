#include "platform/core/terminal.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace memokura::platform {
namespace {

// Reads up to a line feed; the buffer is wiped before it is let go.
std::optional<QString> readLineFrom(int fd)
{
    QByteArray line;
    bool any = false;
    for (char c; ;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        line.append(c);
    }
    if (!any) {
        return std::nullopt;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    QString text = QString::fromUtf8(line);
    std::memset(line.data(), 0, size_t(line.size()));
    return text;
}

} // namespace

std::optional<QString> readSecretFromTerminal(const QString& prompt)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    const QByteArray p = prompt.toUtf8();
    [[maybe_unused]] ssize_t w = ::write(tty, p.constData(), size_t(p.size()));
    termios before{};
    const bool isTty = ::tcgetattr(tty, &before) == 0;
    if (isTty) {
        termios quiet = before;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    std::optional<QString> line = readLineFrom(tty);
    if (isTty)
        ::tcsetattr(tty, TCSAFLUSH, &before);
    ::close(tty);
    return line;
}

std::optional<QString> readLineFromStdin()
{
    std::fflush(stdout);
    return readLineFrom(STDIN_FILENO);
}

} // namespace memokura::platform
