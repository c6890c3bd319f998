#include "platform/core/terminal.h"

#include "platform/core/terminal_system.h"

#include <QtGlobal>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

namespace memokura::platform {
namespace systerm {

void wipeBytes(void* p, size_t n) { SecureZeroMemory(p, n); }

bool readByte(int fd, char& c) { return ::_read(fd, &c, 1) == 1; }

} // namespace systerm

namespace {

// The Windows code page of an encoding's name other than UTF-8: "CP932" as localeCodeset
// gives it, or the names the other systems' locales use.
UINT codePageOf(const QByteArray& codeset)
{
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

} // namespace

// MultiByteToWideChar with MB_ERR_INVALID_CHARS: a byte string with no text fails whole.
std::optional<QString> systerm::decodeOtherStrictly(QByteArrayView bytes, const QByteArray& codeset)
{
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
    TypedLine typed = systerm::readLine(0, "UTF-8");
    if (mode != -1)
        ::_setmode(0, mode);
    return typed;
}

void writeStandardOutputAsBytes()
{
    std::fflush(stdout);
    ::_setmode(1, _O_BINARY);
}

} // namespace memokura::platform
