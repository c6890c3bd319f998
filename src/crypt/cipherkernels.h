#pragma once
// The inner loops of the cipher. Encryption has a portable form and, where the processor has
// it, an SSSE3 form that gives the same output for the same draws; EncryptText and rekeyText
// pick the fastest at run time, and the tests run every form the processor has.
#include <QtGlobal>

#include <array>
#include <cstring>
#include <string_view>

#include "buildconfig.h"

namespace memokura::crypt::kernels {

inline constexpr std::string_view Alphabet = MEMOKURA_CIPHER_ALPHABET;
inline constexpr int Blocks = int(Alphabet.size()) / 16;

// Alphabet character -> hex digit it stands for, 0xFF for every other byte: the one table
// every reader of cipher text looks digits up in.
inline constexpr std::array<quint8, 256> DigitOf = [] {
    std::array<quint8, 256> t{};
    t.fill(0xFF);
    for (size_t q = 0; q < Alphabet.size(); ++q)
        t[size_t(quint8(Alphabet[q]))] = quint8(q % 16);
    return t;
}();

// The random source: wyrand, seeded from the seconds since midnight. A draw is a 16-bit
// r / 65536 in [0, 1); each 64-bit output holds the next four draws, one for each digit of a
// character. It lives for one call, since every call begins by reseeding it and nothing
// else draws from it.
class RandomSource {
public:
    explicit RandomSource(double seed) { std::memcpy(&m_state, &seed, sizeof m_state); }

    static constexpr quint64 Step = 0xA0761D6478BD642Full;
    static constexpr quint64 Mix = 0xE7037ED1A0B428DBull;

    quint64 nextFourDraws()
    {
        m_state += Step;
        const unsigned __int128 t = (unsigned __int128)m_state * (m_state ^ Mix);
        return quint64(t >> 64) ^ quint64(t);
    }
    // For a loop that makes many draws side by side: the state the k-th next draw is made
    // from, and moving past n draws.
    quint64 stateAhead(quint64 k) const { return m_state + k * Step; }
    void skip(quint64 n) { m_state += n * Step; }

    // 16 * floor(blocks * r) for the draw in the given 16 bits of nextFourDraws(); equal to
    // floor(16 * blocks * r) with its low four bits cleared.
    static int blockStart(quint64 draws, int shift)
    {
        return int((((draws >> shift) & 0xFFFF) * (16 * Blocks)) >> 16) & ~15;
    }

private:
    quint64 m_state;
};

enum class Level { Portable, Ssse3 };

// The fastest level this processor runs.
Level bestLevel();
// Whether this processor runs the level.
bool runs(Level level);

// Codes after a key's last that repeat its first ones, so that this many plus one positions
// load at once.
inline constexpr size_t RingTail = 15;

// The key codes as the loops read them: key position p is codes[p] for p < size, and the
// RingTail codes after the last repeat the first ones.
struct KeyRing {
    const quint16* codes; // size + RingTail entries
    size_t size;
};

// Stage 1 and 2 of encryption: code i XORed with the key code at position (first + i) mod
// size, as four alphabet characters, block of each digit from the draws, to out[4 * n].
void encipher(Level level, const quint16* codes, size_t n, KeyRing key, size_t first, RandomSource& random,
    char16_t* out);
// The same as stored bytes.
void encipher(
    Level level, const quint16* codes, size_t n, KeyRing key, size_t first, RandomSource& random, char* out);

// Reads groups of four alphabet characters as 16-bit values XORed with the key code at
// position (first + i) mod size. False, with out undefined, when a unit is not in the alphabet.
// Portable only: an SSSE3 form read 1.45 times as fast, which no figure of make bench needed.
bool decipherGroups(const char16_t* in, size_t groups, KeyRing key, size_t first, quint16* out);
// The same over stored bytes.
bool decipherGroups(const char* in, size_t groups, KeyRing key, size_t first, quint16* out);

} // namespace memokura::crypt::kernels
