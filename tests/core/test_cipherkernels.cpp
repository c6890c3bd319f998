// The vector loops must write exactly what the portable ones write for the same draws, key
// position and text, through every way a length can end between two vector steps, and must
// refuse a damaged cipher text wherever its bad unit sits.
#include "crypt/cipherkernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace memokura::crypt::kernels;

namespace {

std::vector<quint16> ringOf(const std::vector<quint16>& key)
{
    std::vector<quint16> ring = key;
    for (size_t j = 0; j < RingTail; ++j)
        ring.push_back(key[j % key.size()]);
    return ring;
}

struct Shape {
    size_t length; // characters to encipher, or groups to decipher
    size_t keySize;
    size_t first; // key position of the first one
};

// Lengths around the four- and sixteen-character steps, keys shorter and longer than either
// step and as long as one.
const std::vector<Shape> kShapes = {
    {0, 1, 0},
    {1, 1, 0},
    {3, 2, 1},
    {4, 1, 0},
    {4, 3, 2},
    {5, 4, 3},
    {7, 5, 4},
    {8, 2, 0},
    {9, 7, 6},
    {15, 16, 15},
    {16, 4, 1},
    {17, 9, 8},
    {19, 3, 2},
    {31, 17, 16},
    {32, 16, 0},
    {35, 20, 19},
    {48, 1, 0},
    {63, 5, 2},
    {1000, 13, 5},
    {1003, 6, 5},
    {1013, 33, 32},
};

// The vector levels this processor runs, each checked against the portable loops.
std::vector<Level> vectorLevels()
{
    std::vector<Level> levels;
    for (Level level : {Level::Ssse3})
        if (runs(level))
            levels.push_back(level);
    return levels;
}

std::vector<Level> allLevels()
{
    std::vector<Level> levels = vectorLevels();
    levels.insert(levels.begin(), Level::Portable);
    return levels;
}

class CipherKernels : public testing::Test {
protected:
    void SetUp() override
    {
        if (vectorLevels().empty())
            GTEST_SKIP() << "this processor has no SSSE3; only the portable loops run";
    }
    std::mt19937 rng{20261220};
    std::vector<quint16> randomCodes(size_t n)
    {
        std::vector<quint16> v(n);
        for (quint16& c : v)
            c = quint16(rng());
        return v;
    }
};

TEST_F(CipherKernels, VectorEncipherWritesWhatThePortableOneWrites)
{
    for (const Shape& s : kShapes) {
        const std::vector<quint16> codes = randomCodes(s.length);
        const std::vector<quint16> ring = ringOf(randomCodes(s.keySize));
        const KeyRing key{ring.data(), s.keySize};
        std::vector<char16_t> portable(4 * s.length + 1, u'#');
        RandomSource a(12345.678);
        encipher(Level::Portable, codes.data(), s.length, key, s.first, a, portable.data());
        for (Level level : vectorLevels()) {
            std::vector<char16_t> vector(4 * s.length + 1, u'#');
            RandomSource b(12345.678);
            encipher(level, codes.data(), s.length, key, s.first, b, vector.data());
            EXPECT_EQ(vector, portable)
                << "level " << int(level) << ", length " << s.length << ", key " << s.keySize;
            EXPECT_EQ(vector.back(), u'#') << "wrote past the end, length " << s.length;
            RandomSource portableAfter = a;
            EXPECT_EQ(portableAfter.nextFourDraws(), b.nextFourDraws()) << "used another number of draws";
        }
        // As stored bytes: the same characters, from every loop.
        for (Level level : allLevels()) {
            std::vector<char> bytes(4 * s.length + 1, '#');
            RandomSource c(12345.678);
            encipher(level, codes.data(), s.length, key, s.first, c, bytes.data());
            EXPECT_EQ(std::vector<char16_t>(bytes.begin(), bytes.end()), portable)
                << "bytes, level " << int(level) << ", length " << s.length;
        }
    }
}

TEST_F(CipherKernels, DecipherReadsStoredBytesAsItReadsText)
{
    for (const Shape& s : kShapes) {
        std::vector<char16_t> text(4 * s.length);
        for (char16_t& u : text)
            u = char16_t(Alphabet[rng() % Alphabet.size()]);
        const std::vector<quint16> ring = ringOf(randomCodes(s.keySize));
        const KeyRing key{ring.data(), s.keySize};
        std::vector<quint16> fromText(s.length);
        ASSERT_TRUE(decipherGroups(text.data(), s.length, key, s.first, fromText.data()));
        const std::vector<char> bytes(text.begin(), text.end());
        std::vector<quint16> fromBytes(s.length);
        ASSERT_TRUE(decipherGroups(bytes.data(), s.length, key, s.first, fromBytes.data()));
        EXPECT_EQ(fromBytes, fromText) << "length " << s.length << ", key " << s.keySize;
    }
}

TEST_F(CipherKernels, DecipherRefusesAnyUnitOutsideTheAlphabetWhereverItStands)
{
    // Bytes next to alphabet characters, the narrowing edges, and units whose low byte is one.
    std::vector<char16_t> outside = {
        0x00, 0x1F, 0x20, u'~', u'"', 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, u'漢', u'ｱ'};
    // And units whose low byte, or whose low seven bits, are an alphabet character.
    for (char c : Alphabet) {
        outside.push_back(char16_t(0x100 | quint8(c)));
        outside.push_back(char16_t(0x80 | quint8(c)));
    }
    const std::vector<quint16> ring = ringOf({0x41, 0x82A0});
    const KeyRing key{ring.data(), 2};
    // Two sixteen-group steps, two four-group steps and a portable tail.
    constexpr size_t groups = 41;
    for (char16_t bad : outside) {
        for (size_t at = 0; at < 4 * groups; at += 5) {
            std::vector<char16_t> text(4 * groups);
            for (char16_t& u : text)
                u = char16_t(Alphabet[rng() % Alphabet.size()]);
            text[at] = bad;
            std::vector<quint16> out(groups);
            EXPECT_FALSE(decipherGroups(text.data(), groups, key, 0, out.data()))
                << "unit " << int(bad) << " at " << at;
            if (bad < 0x100) {
                const std::vector<char> bytes(text.begin(), text.end());
                EXPECT_FALSE(decipherGroups(bytes.data(), groups, key, 0, out.data()))
                    << "bytes, byte " << int(bad) << " at " << at;
            }
        }
    }
}

} // namespace
