#include "platform/core/codepage_system.h"

#include <QtGlobal>

#include <windows.h>

namespace memokura::platform::cp932 {

namespace {
constexpr UINT kCodePage = 932;
}

SystemConverter::SystemConverter()
{
    if (!IsValidCodePage(kCodePage)) {
        // Without the table every character would silently turn into '?' in stored files.
        qFatal("Windows has no code page 932");
    }
}

SystemConverter::~SystemConverter() = default;

char16_t SystemConverter::toChar(const char* bytes, std::size_t length) const
{
    // MB_ERR_INVALID_CHARS: a byte with no character fails instead of becoming a default one.
    wchar_t out[4];
    if (MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, int(length), out, 4) != 1)
        return 0xFFFD;
    const char16_t ch = char16_t(out[0]);
    return (ch >= 0xD800 && ch <= 0xDFFF) || ch == 0xFEFF ? char16_t(0xFFFD) : ch;
}

int SystemConverter::toBytes(char16_t ch, char* out) const
{
    // No best fit: a character without a code of its own has none, not a look-alike's.
    const wchar_t in[1] = {wchar_t(ch)};
    char buf[4];
    BOOL usedDefault = FALSE;
    const int len =
        WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, in, 1, buf, sizeof buf, nullptr, &usedDefault);
    if (usedDefault || (len != 1 && len != 2))
        return 0;
    out[0] = buf[0];
    out[1] = len == 2 ? buf[1] : 0;
    return len;
}

} // namespace memokura::platform::cp932
