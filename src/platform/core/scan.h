#pragma once
#include <QtGlobal>

// The byte scans that parsing and storing run over whole files and long cipher texts. Each
// vector kernel has a portable twin that gives the same answer, so a test can compare them.
namespace memokura::platform {

// First CR or LF in [p, end), or end.
const char* findLineBreak(const char* p, const char* end);
const char* findLineBreakPortable(const char* p, const char* end);
#if defined(__SSE2__)
const char* findLineBreakSse2(const char* p, const char* end); // 16 bytes a step
#endif

// Whether every UTF-16 unit of [p, p + n) is ASCII, and with printableOnly also none below a
// space, which rules out a NUL and line breaks.
// A plain loop: the values checked are a few kilobytes, where a vector kernel saved no figure.
bool unitsWithin(const char16_t* p, qsizetype n, bool printableOnly);

// Whether every byte of [p, p + n) is ASCII, and with noNul also none a NUL.
bool bytesAreAscii(const char* p, qsizetype n, bool noNul = false);
bool bytesAreAsciiPortable(const char* p, qsizetype n, bool noNul = false);
#if defined(__SSE2__)
bool bytesAreAsciiSse2(const char* p, qsizetype n, bool noNul = false);
#endif

} // namespace memokura::platform
