/*
 * Times the memo cipher in two ways: text encryption and decryption against plain hex coding of
 * the same body, and the SSSE3 kernel against the portable one. In the first, measure() times the
 * work and keeps its best figure by name in a shared map, where later cases look up the hex entry,
 * so the hex case has to run first. In the second, both levels go through the same encipherAll()
 * over one set of texts built once.
 */
#include "crypt/cipherkernels.h"
#include "crypt/modcrypt.h"
#include "platform/core/codepage.h"
#include "support/floors.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;

namespace {

constexpr int kBodyChars = 10000;

// A memo body as users write them: Japanese prose with ASCII, digits, katakana and line breaks.
QString mixedBody()
{
    const QString pieces[] = {
        u"銀行の暗証番号は"_qs,
        u"1234"_qs,
        u"、ﾒｰﾙ: user@example.jp "_qs,
        u"パスワード"_qs,
        u"=Abc!xyz"_qs,
        u"\r\n"_qs,
        u"①重要　"_qs,
        u"カード番号 4980-0000-1111 "_qs,
    };
    QString body;
    for (int i = 0; body.size() < kBodyChars; ++i)
        body += pieces[i % 8];
    // The loop stops at or past the target, usually inside a piece; the cut makes the size exactly
    // kBodyChars UTF-16 units, the figure the chars/s rate counts on.
    body.truncate(kBodyChars);
    return body;
}

const QString& body()
{
    // Built on the first call, so later calls inside timed work cost only a reference.
    static const QString b = mixedBody();
    return b;
}

const QString kKey = u"秘密のkey"_qs;

// Fastest seconds per iteration of each case over all its runs (three of each), for the
// ratios printed at the end: the minimum is the estimate least disturbed by other load on
// the machine.
std::map<std::string, double>& timings()
{
    static std::map<std::string, double> t;
    return t;
}

template <typename Work>
void measure(benchmark::State& state, const char* name, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(work());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perIteration = seconds / double(state.iterations());
    const auto known = timings().find(name);
    // Runs of 3 µs, 2 µs and 4 µs leave 2 µs here, whatever their order.
    timings()[name] = known == timings().end() ? perIteration : std::min(known->second, perIteration);
    state.counters["chars/s"] =
        benchmark::Counter(double(kBodyChars), benchmark::Counter::kIsIterationInvariantRate);
    // Without an earlier hex run, as when a filter leaves it out, there is no ratio to show.
    if (const auto hex = timings().find("hex"); hex != timings().end() && std::string(name) != "hex")
        state.counters["x_hex"] = timings()[name] / hex->second;
}

void BM_CipherHexFloor(benchmark::State& state)
{
    // Encoded before the clock starts, so the floor is the hex conversion alone.
    const QByteArray bytes = platform::cp932::encode(body());
    measure(state, "hex", [&] { return bytes.toHex(); });
}

void BM_EncryptText(benchmark::State& state)
{
    measure(state, "encrypt", [] { return EncryptText(body(), kKey); });
}

void BM_DecryptText(benchmark::State& state)
{
    const QString cipher = EncryptText(body(), kKey);
    measure(state, "decrypt", [&] { return DecryptText(cipher, kKey); });
}

// Registered first so that its time is known when the two cipher cases work out x_hex.
BENCHMARK(BM_CipherHexFloor)->Repetitions(3);
BENCHMARK(BM_EncryptText)->Repetitions(3);
BENCHMARK(BM_DecryptText)->Repetitions(3);

// Printed after the run: the cipher's cost as a multiple of the hex floor (target: at most 4).
struct RatioReport {
    ~RatioReport()
    {
        const auto& t = timings();
        if (!t.count("hex") || !t.count("encrypt") || !t.count("decrypt"))
            return;
        std::printf(
            "cipher ratios on %d characters: encrypt/hex = %.2fx, decrypt/hex = %.2fx (target <= 4x)\n",
            kBodyChars, t.at("encrypt") / t.at("hex"), t.at("decrypt") / t.at("hex"));
    }
} ratioReport;

} // namespace

// The cipher's SSSE3 encryption beside its portable loops over the stored texts of 10,000
// memos (titles of 50 characters, bodies of 1,000): x_floor is SSSE3's time over the
// portable's.
namespace kernelbench {

using namespace memokura::crypt::kernels;

struct StoredTexts {
    std::vector<QByteArray> texts;
    std::vector<quint16> ring;
    KeyRing key{};
    size_t longest = 0;

    StoredTexts()
    {
        for (int n = 0; n < 10000; ++n)
            for (int length : {50, 1000}) {
                QString text(length, Qt::Uninitialized);
                // Since 13n leaves the same remainder as n modulo 12, the plain texts repeat every
                // 12 memos. For n = 1 and i = 2 the index is 27 % 12 = 3.
                for (int i = 0; i < length; ++i)
                    text[i] = QChar(u"買い物メモabc0123 "[(i * 7 + n * 13) % 12]);
                texts.push_back(EncryptText(text, kKey).toLatin1());
                longest = std::max(longest, size_t(texts.back().size()));
            }
        for (quint16 c : {0x9896u, 0x96A7u, 0x82CCu, 0x6Bu, 0x65u, 0x79u})
            ring.push_back(quint16(c));
        const size_t size = ring.size();
        // Repeats the codes past the end, so a run of codes can be read on from any position
        // without wrapping: with six codes, ring[8] equals ring[2].
        for (size_t j = 0; j < RingTail; ++j)
            ring.push_back(ring[j % size]);
        // Taken last, because key points into ring and a later push_back could move the storage.
        // The size leaves out the repeated tail.
        key = {ring.data(), size};
    }
};

const StoredTexts& stored()
{
    static const StoredTexts s;
    return s;
}

void encipherAll(Level level, const std::vector<quint16>& codes, std::vector<char>& out)
{
    const StoredTexts& s = stored();
    RandomSource random(1234.5);
    // Only the length of a stored text matters here: 400 characters mean 100 codes, taken from the
    // start of codes, and out is overwritten each time.
    for (const QByteArray& t : s.texts)
        encipher(level, codes.data(), size_t(t.size()) / 4, s.key, 0, random, out.data());
}

template <class Run>
void ssse3OverPortable(benchmark::State& state, Run&& run)
{
    if (!runs(Level::Ssse3)) {
        state.SkipWithError("this processor has no SSSE3");
        return;
    }
    // Builds the 20,000 texts now, so that their encryption does not fall into the first timed
    // turn.
    stored();
    bool ok = true;
    benchfloor::measureAgainstFloor(
        state, [] {}, [&] { ok &= run(Level::Portable); }, [&] { ok &= run(Level::Ssse3); },
        [&] { return ok; });
}

void BM_EncipherSsse3OverPortable(benchmark::State& state)
{
    // Sized from the longest text, as encipherAll() reads up to longest / 4 codes.
    const std::vector<quint16> codes(stored().longest / 4 + 1, 0x82A0);
    std::vector<char> out(stored().longest + 4);
    ssse3OverPortable(state, [&](Level level) {
        encipherAll(level, codes, out);
        benchmark::DoNotOptimize(out.data());
        return true;
    });
}

BENCHMARK(BM_EncipherSsse3OverPortable)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace kernelbench
