/*
 * Scans byte and UTF-16 ranges for line breaks or for characters outside ASCII. findLineBreak and
 * bytesAreAscii pick the SSE2 kernel or the portable loop at compile time. A kernel takes whole
 * blocks of 16 bytes and hands the rest to the portable loop, so it reads nothing past the range.
 */
#include "platform/core/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace memokura::platform {

const char* findLineBreakPortable(const char* p, const char* end)
{
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

#if defined(__SSE2__)
// One pass for both bytes; memo lines are thousands of bytes long, so the scan is most of the
// time a start-up spends parsing.
const char* findLineBreakSse2(const char* p, const char* end)
{
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bit i of the mask stands for byte i: an LF at p + 5 and a CR at p + 9 give 0x220, whose
        // 5 trailing zeros lead to the LF. Zero is tested first, as __builtin_ctz(0) is undefined.
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
    return findLineBreakPortable(p, end);
}
#endif

const char* findLineBreak(const char* p, const char* end)
{
#if defined(__SSE2__)
    return findLineBreakSse2(p, end);
#else
    return findLineBreakPortable(p, end);
#endif
}

bool unitsWithin(const char16_t* p, qsizetype n, bool printableOnly)
{
    const char16_t low = printableOnly ? 0x20 : 0;
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] >= 0x80 || p[i] < low)
            return false;
    return true;
}

bool bytesAreAsciiPortable(const char* p, qsizetype n, bool noNul)
{
    for (qsizetype i = 0; i < n; ++i)
        if (uchar(p[i]) >= 0x80 || (noNul && p[i] == 0))
            return false;
    return true;
}

#if defined(__SSE2__)
bool bytesAreAsciiSse2(const char* p, qsizetype n, bool noNul)
{
    qsizetype i = 0;
    if (noNul) {
        // As signed bytes, exactly 1 to 127 are above zero.
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(_mm_cmpgt_epi8(v, zero)) != 0xFFFF)
                return false;
        }
    } else {
        // The mask gathers the top bit of each byte, set exactly from 0x80 up, so no compare is
        // needed.
        for (; i + 16 <= n; i += 16)
            if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))))
                return false;
    }
    // For n = 40 the blocks stop at i = 32 and the last 8 bytes are checked here.
    return bytesAreAsciiPortable(p + i, n - i, noNul);
}
#endif

bool bytesAreAscii(const char* p, qsizetype n, bool noNul)
{
#if defined(__SSE2__)
    return bytesAreAsciiSse2(p, n, noNul);
#else
    return bytesAreAsciiPortable(p, n, noNul);
#endif
}

} // namespace memokura::platform
