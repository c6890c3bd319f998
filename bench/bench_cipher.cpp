#include "crypt/modcrypt.h"
#include "platform/core/codepage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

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
    body.truncate(kBodyChars);
    return body;
}

const QString& body()
{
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
    timings()[name] = known == timings().end() ? perIteration : std::min(known->second, perIteration);
    state.counters["chars/s"] =
        benchmark::Counter(double(kBodyChars), benchmark::Counter::kIsIterationInvariantRate);
    if (const auto hex = timings().find("hex"); hex != timings().end() && std::string(name) != "hex")
        state.counters["x_hex"] = timings()[name] / hex->second;
}

void BM_CipherHexFloor(benchmark::State& state)
{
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
