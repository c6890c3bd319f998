// Every vector kernel of the byte scans against its portable twin: lengths around each
// vector width, the telling byte at every position, starts off any alignment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/scan.h"

using namespace memokura::platform;

namespace {

// Most entries sit one below, at and one above 8, 16, 32, 64, 128 and 256, so a loop over full
// blocks and the handling of a leftover tail are both reached, together and alone.
const std::vector<int> lengths = {
    0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 96, 127, 128, 129, 191, 200, 255, 256, 257};

using LineScan = std::function<const char*(const char*, const char*)>;

std::vector<std::pair<std::string, LineScan>> lineKernels()
{
    std::vector<std::pair<std::string, LineScan>> out{{"chosen", findLineBreak}};
#if defined(__SSE2__)
    out.emplace_back("sse2", findLineBreakSse2);
#endif
    return out;
}

TEST(LineBreakScan, EveryKernelFindsTheFirstBreakAtEveryPosition)
{
    // The furthest byte written is the one past the end at offset 3 and length 257, index 260.
    std::vector<char> buffer(512);
    for (const auto& [name, kernel] : lineKernels()) {
        for (int offset : {0, 1, 3}) {
            for (int n : lengths) {
                char* p = buffer.data() + offset;
                for (int i = 0; i < n; ++i)
                    p[i] = char('A' + i % 26);
                // Past the end: a break the scan must never see.
                p[n] = '\n';
                // Without a break the scan returns the end pointer, not null; for length 0 that is
                // p itself.
                ASSERT_EQ(kernel(p, p + n), p + n) << name << " length " << n;
                ASSERT_EQ(findLineBreakPortable(p, p + n), p + n);
                for (int at = 0; at < n; ++at) {
                    for (char brk : {'\r', '\n'}) {
                        p[at] = brk;
                        // At the last position this is skipped, or it would overwrite brk and '\n'
                        // would never be tried there. With n = 8 and at = 3 the breaks stand at 3
                        // and 7, and p + 3 must be returned.
                        if (at + 1 < n)
                            p[n - 1] = '\r'; // a later break must not win
                        const char* want = findLineBreakPortable(p, p + n);
                        // The portable scan is held to the known position first, so a mistake it
                        // shares with a kernel cannot pass as agreement.
                        ASSERT_EQ(want, p + at);
                        ASSERT_EQ(kernel(p, p + n), want)
                            << name << " offset " << offset << " length " << n << " at " << at;
                        // Both bytes go back to their letters; a break left at this position would
                        // come before the next one tried and win over it.
                        p[at] = char('A' + at % 26);
                        p[n - 1] = char('A' + (n - 1) % 26);
                    }
                }
            }
        }
    }
}

// Near-misses: bytes one off CR and LF, and the sign bit set, which a signed compare could
// confuse.
TEST(LineBreakScan, BytesBesideTheBreaksAreNoBreaks)
{
    for (const auto& [name, kernel] : lineKernels()) {
        for (int n : lengths) {
            std::string s(size_t(n), '\0');
            // 0x8a and 0x8d are LF and CR with the top bit set; the other values include both
            // neighbours of CR and of LF.
            for (int i = 0; i < n; ++i)
                s[size_t(i)] = "\x0c\x0e\x09\x0b\x8a\x8d\xff\x00"[i % 8];
            ASSERT_EQ(kernel(s.data(), s.data() + n), s.data() + n) << name << " length " << n;
        }
    }
}

TEST(AsciiScan, BytesAgreeWithThePortableCheckAtEveryPosition)
{
    std::vector<char> buffer(512, 'a');
    for (bool noNul : {false, true}) {
        SCOPED_TRACE(noNul ? "a NUL refused" : "a NUL allowed");
        // A NUL fails only when it is refused; 0x01 and 0x7f, the ends of the range, never.
        std::vector<unsigned char> bad{0x80, 0xff, 0xc3};
        std::vector<unsigned char> good{0x01, 0x7f};
        (noNul ? bad : good).push_back(0x00);
        for (int offset : {0, 1, 7}) {
            for (int n : lengths) {
                char* p = buffer.data() + offset;
                std::fill(p, p + n + 1, 'a');
                // This byte fails the check in either mode, so reading one byte too far turns the
                // expected true into false.
                p[n] = char(0x80); // past the end
                ASSERT_TRUE(bytesAreAsciiPortable(p, n, noNul));
                ASSERT_TRUE(bytesAreAscii(p, n, noNul)) << "length " << n;
                for (int at = 0; at < n; ++at) {
                    for (unsigned char b : bad) {
                        p[at] = char(b);
                        ASSERT_FALSE(bytesAreAsciiPortable(p, n, noNul));
#if defined(__SSE2__)
                        ASSERT_FALSE(bytesAreAsciiSse2(p, n, noNul)) << "length " << n << " at " << at;
#endif
                        ASSERT_FALSE(bytesAreAscii(p, n, noNul));
                    }
                    for (unsigned char g : good) {
                        p[at] = char(g);
                        ASSERT_TRUE(bytesAreAscii(p, n, noNul)) << "length " << n << " at " << at;
                    }
                    p[at] = 'a';
                }
            }
        }
    }
}

TEST(AsciiScan, UnitsAreCheckedAtEveryPosition)
{
    // Units at the edges of both ranges: below a space, ASCII, just above, and far above.
    const char16_t units[] = {
        0x00, 0x0a, 0x1f, 0x20, 0x41, 0x7f, 0x80, 0xff, 0x100, 0x3042, 0x7fff, 0x8000, 0xffff};
    std::vector<char16_t> buffer(512, u'a');
    for (int offset : {0, 1, 3}) {
        for (int n : lengths) {
            char16_t* p = buffer.data() + offset;
            std::fill(p, p + n + 1, u'a');
            p[n] = 0xffff; // past the end
            for (bool printableOnly : {false, true}) {
                ASSERT_TRUE(unitsWithin(p, n, printableOnly)) << "length " << n;
                for (int at = 0; at < n; ++at) {
                    for (char16_t u : units) {
                        p[at] = u;
                        const bool want = u < 0x80 && (!printableOnly || u >= 0x20);
                        ASSERT_EQ(unitsWithin(p, n, printableOnly), want)
                            << "length " << n << " at " << at << " unit " << int(u) << " printable "
                            << printableOnly;
                    }
                    p[at] = u'a';
                }
            }
        }
    }
}

} // namespace
