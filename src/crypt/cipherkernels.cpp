#include "crypt/cipherkernels.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#define MEMOKURA_X86 1
#include <immintrin.h>
#endif

namespace memokura::crypt::kernels {
namespace {

template <class Unit>
constexpr std::array<Unit, 80> AlphabetIn = [] {
    std::array<Unit, 80> t{};
    for (size_t q = 0; q < 80; ++q)
        t[q] = Unit(Alphabet[q]);
    return t;
}();

// The unit as the number it holds: a byte of stored text is never negative.
unsigned unitValue(char16_t u) { return u; }
unsigned unitValue(char u) { return quint8(u); }

size_t nextPosition(size_t p, size_t step, size_t size)
{
    p += step;
    return p >= size ? p - size : p;
}

template <class Unit>
void encipherPortable(const quint16* codes, size_t n, KeyRing key, size_t p, RandomSource& source, Unit* out)
{
    // Drawn from a copy: a store through a char* may alias the caller's source, which would
    // make every draw wait for the bytes written before it.
    RandomSource random = source;
    const Unit* alphabet = AlphabetIn<Unit>.data();
    for (size_t i = 0; i < n; ++i) {
        const unsigned x = unsigned(codes[i] ^ key.codes[p]);
        p = nextPosition(p, 1, key.size);
        const quint64 draws = random.nextFourDraws();
        out[0] = alphabet[RandomSource::blockStart(draws, 0) + int(x >> 12)];
        out[1] = alphabet[RandomSource::blockStart(draws, 16) + int((x >> 8) & 0xF)];
        out[2] = alphabet[RandomSource::blockStart(draws, 32) + int((x >> 4) & 0xF)];
        out[3] = alphabet[RandomSource::blockStart(draws, 48) + int(x & 0xF)];
        out += 4;
    }
    source = random;
}

template <class Unit>
bool decipherPortable(const Unit* in, size_t groups, KeyRing key, size_t p, quint16* out)
{
    // A unit above 255 or outside the alphabet sets a bit above the low four of some digit.
    unsigned bad = 0;
    for (size_t i = 0; i < groups; ++i, in += 4) {
        const unsigned u0 = unitValue(in[0]), u1 = unitValue(in[1]);
        const unsigned u2 = unitValue(in[2]), u3 = unitValue(in[3]);
        const unsigned d0 = DigitOf[u0 & 0xFF], d1 = DigitOf[u1 & 0xFF];
        const unsigned d2 = DigitOf[u2 & 0xFF], d3 = DigitOf[u3 & 0xFF];
        bad |= (u0 | u1 | u2 | u3) & ~0xFFu;
        bad |= d0 | d1 | d2 | d3;
        out[i] = quint16((d0 << 12 | d1 << 8 | d2 << 4 | d3) ^ key.codes[p]);
        p = nextPosition(p, 1, key.size);
    }
    return (bad & ~15u) == 0;
}

#if MEMOKURA_X86

// Four characters a step: their 16 digits as bytes, each plus its block start, are looked up
// in the five 16-byte blocks of the alphabet at once.
template <class Unit>
__attribute__((target("ssse3"))) void encipherSsse3(
    const quint16* codes, size_t n, KeyRing key, size_t p, RandomSource& source, Unit* out)
{
    RandomSource random = source; // as in encipherPortable
    const __m128i scale = _mm_set1_epi16(16 * Blocks);
    const __m128i blockMask = _mm_set1_epi16(~15);
    const __m128i low4 = _mm_set1_epi8(0x0F);
    // The unpacked nibbles of a code come low byte first; the digits go high nibble first.
    const __m128i digitOrder = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    // t - 16b + 0x70 keeps bit 7 clear only for t in block b, so only that block's lookup counts.
    const __m128i inBlock = _mm_set1_epi8(0x70);
    const __m128i zero = _mm_setzero_si128();
    __m128i block[5];
    __m128i blockBase[5];
    for (int b = 0; b < 5; ++b) {
        alignas(16) std::array<char, 16> bytes;
        for (int j = 0; j < 16; ++j)
            bytes[size_t(j)] = Alphabet[size_t(16 * b + j)];
        block[b] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data()));
        blockBase[b] = _mm_set1_epi8(char(16 * b));
    }
    const size_t step = 4 % key.size;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + i)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key.codes + p)));
        p = nextPosition(p, step, key.size);
        const quint64 d0 = random.nextFourDraws(), d1 = random.nextFourDraws();
        const quint64 d2 = random.nextFourDraws(), d3 = random.nextFourDraws();
        const __m128i startsA =
            _mm_and_si128(_mm_mulhi_epu16(_mm_set_epi64x(qint64(d1), qint64(d0)), scale), blockMask);
        const __m128i startsB =
            _mm_and_si128(_mm_mulhi_epu16(_mm_set_epi64x(qint64(d3), qint64(d2)), scale), blockMask);
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), low4);
        const __m128i lo = _mm_and_si128(x, low4);
        const __m128i digits = _mm_shuffle_epi8(_mm_unpacklo_epi8(hi, lo), digitOrder);
        const __m128i at = _mm_add_epi8(_mm_packus_epi16(startsA, startsB), digits);
        __m128i chars = zero;
#pragma GCC unroll 5
        for (size_t b = 0; b < 5; ++b)
            chars = _mm_or_si128(
                chars, _mm_shuffle_epi8(block[b], _mm_adds_epu8(_mm_sub_epi8(at, blockBase[b]), inBlock)));
        if constexpr (sizeof(Unit) == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chars, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chars, zero));
        }
        out += 16;
    }
    source = random;
    encipherPortable(codes + i, n - i, key, p, source, out);
}

#endif

} // namespace

bool runs(Level level)
{
    switch (level) {
        case Level::Portable: return true;
#if MEMOKURA_X86
        case Level::Ssse3: return __builtin_cpu_supports("ssse3");
#endif
        default: return false;
    }
}

Level bestLevel()
{
    static const Level level = runs(Level::Ssse3) ? Level::Ssse3 : Level::Portable;
    return level;
}

namespace {

template <class Unit>
void encipherAny(
    Level level, const quint16* codes, size_t n, KeyRing key, size_t first, RandomSource& random, Unit* out)
{
#if MEMOKURA_X86
    if (level == Level::Ssse3)
        return encipherSsse3(codes, n, key, first, random, out);
#endif
    (void)level;
    encipherPortable(codes, n, key, first, random, out);
}

} // namespace

void encipher(Level level, const quint16* codes, size_t n, KeyRing key, size_t first, RandomSource& random,
    char16_t* out)
{
    encipherAny(level, codes, n, key, first, random, out);
}

void encipher(
    Level level, const quint16* codes, size_t n, KeyRing key, size_t first, RandomSource& random, char* out)
{
    encipherAny(level, codes, n, key, first, random, out);
}

bool decipherGroups(const char16_t* in, size_t groups, KeyRing key, size_t first, quint16* out)
{
    return decipherPortable(in, groups, key, first, out);
}

bool decipherGroups(const char* in, size_t groups, KeyRing key, size_t first, quint16* out)
{
    return decipherPortable(in, groups, key, first, out);
}

} // namespace memokura::crypt::kernels
