#include "platform/core/terminal.h"

#include <QtGlobal>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

namespace memokura::platform {
namespace {

bool isUtf8(const QByteArray& codeset)
{
    return codeset.compare("UTF-8", Qt::CaseInsensitive) == 0
        || codeset.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// The Windows code page of an encoding's name: "CP932" as localeCodeset gives it, or the
// names the other systems' locales use.
UINT codePageOf(const QByteArray& codeset)
{
    if (isUtf8(codeset))
        return CP_UTF8;
    const QByteArray name = codeset.toUpper();
    if (name == "SHIFT_JIS" || name == "SJIS" || name == "WINDOWS-31J")
        return 932;
    if (name == "EUC-JP" || name == "EUCJP")
        return 20932;
    if (name.startsWith("CP")) {
        bool ok = false;
        const uint page = name.mid(2).toUInt(&ok);
        if (ok)
            return page;
    }
    return 0;
}

// Reads up to a line feed into a fixed buffer, one byte at a time so that no byte of a later
// line is taken from the descriptor.
struct RawLine {
    std::array<char, MostLineBytes> bytes;
    qsizetype size = 0;
    bool any = false;
    bool tooLong = false;
    ~RawLine() { SecureZeroMemory(bytes.data(), bytes.size()); }
};

void readRawLine(int fd, RawLine& line)
{
    for (char c; ::_read(fd, &c, 1) == 1;) {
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

// MultiByteToWideChar with MB_ERR_INVALID_CHARS: a byte string with no text fails whole.
std::optional<QString> decodeStrictly(QByteArrayView bytes, const QByteArray& codeset)
{
    if (isUtf8(codeset)) {
        if (!bytes.isValidUtf8())
            return std::nullopt;
        return QString::fromUtf8(bytes);
    }
    const UINT page = codePageOf(codeset);
    if (page == 0 || bytes.size() > MostLineBytes)
        return std::nullopt;
    if (bytes.isEmpty())
        return QString();
    std::array<wchar_t, MostLineBytes> out;
    const int n = MultiByteToWideChar(
        page, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), out.data(), int(out.size()));
    std::optional<QString> text;
    if (n > 0)
        text = QString::fromWCharArray(out.data(), n);
    SecureZeroMemory(out.data(), out.size() * sizeof(wchar_t));
    return text;
}

// The console's input code page, which is what a typed line's bytes are in.
QByteArray localeCodeset()
{
    const UINT page = GetConsoleCP() ? GetConsoleCP() : GetACP();
    return page == CP_UTF8 ? QByteArray("UTF-8") : "CP" + QByteArray::number(page);
}

// ReadConsoleW on the console's own input with echo off (SetConsoleMode): the line comes as
// UTF-16, so no code page stands between the keys and the text.
TypedLine readSecretFromTerminal(const QString& prompt)
{
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return {};
    DWORD before = 0;
    if (!GetConsoleMode(in, &before)) {
        CloseHandle(in);
        return {};
    }
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const std::wstring p = prompt.toStdWString();
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE)
        WriteConsoleW(out, p.c_str(), DWORD(p.size()), &written, nullptr);
    SetConsoleMode(in, (before | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    TypedLine typed;
    std::array<wchar_t, MostLineBytes> buf;
    qsizetype size = 0;
    bool any = false, ended = false, tooLong = false;
    while (!ended) {
        wchar_t chunk[256];
        DWORD n = 0;
        if (!ReadConsoleW(in, chunk, DWORD(std::size(chunk)), &n, nullptr) || n == 0)
            break;
        any = true;
        for (DWORD i = 0; i < n && !ended; ++i) {
            if (chunk[i] == L'\n' || chunk[i] == L'\r')
                ended = true;
            else if (size == qsizetype(buf.size()))
                tooLong = true;
            else
                buf[size_t(size++)] = chunk[i];
        }
        SecureZeroMemory(chunk, sizeof chunk);
    }
    SetConsoleMode(in, before);
    if (out != INVALID_HANDLE_VALUE) {
        WriteConsoleW(out, L"\r\n", 2, &written, nullptr); // the line break echo did not show
        CloseHandle(out);
    }
    CloseHandle(in);
    if (any)
        typed.status = tooLong ? TypedLine::Status::TooLong : TypedLine::Status::Read;
    if (typed.status == TypedLine::Status::Read)
        typed.text = QString::fromWCharArray(buf.data(), size);
    SecureZeroMemory(buf.data(), buf.size() * sizeof(wchar_t));
    return typed;
}

TypedLine readLineFromStdin()
{
    std::fflush(stdout);
    // Bytes as they come: the C runtime's text mode would turn line ends into something else.
    const int mode = ::_setmode(0, _O_BINARY);
    RawLine raw;
    readRawLine(0, raw);
    if (mode != -1)
        ::_setmode(0, mode);
    TypedLine typed;
    if (!raw.any)
        return typed;
    if (raw.tooLong) {
        typed.status = TypedLine::Status::TooLong;
        return typed;
    }
    std::optional<QString> text = decodeStrictly(QByteArrayView(raw.bytes.data(), raw.size), "UTF-8");
    if (!text) {
        typed.status = TypedLine::Status::NotText;
        return typed;
    }
    typed.status = TypedLine::Status::Read;
    typed.text = std::move(*text);
    return typed;
}

} // namespace memokura::platform
