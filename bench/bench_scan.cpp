// Each vector scan beside the plain loop it stands in for, over what 10,000 memos give it, in
// the same run: x_floor is the vector kernel's time over the plain loop's. A kernel earns its
// place only while it stays at or below 1 / 1.3 of the plain loop and a figure needs it.
#include <benchmark/benchmark.h>

#include "memofile.h"
#include "platform/core/scan.h"
#include "support/floors.h"

using namespace memokura::platform;
using namespace benchfloor;

namespace {

const QString Password = QStringLiteral("ベンチ用パスワード");

// The bytes of a file of 10,000 memos, 42 MB.
const QByteArray& fileBytes()
{
    static const QByteArray bytes = memofile::fileOf(memofile::fillerMemos(10000, 50, 1000), Password);
    return bytes;
}

// Every line break of the file, as the parse finds them.
template <class Find>
qsizetype lineBreaks(Find find)
{
    const QByteArray& f = fileBytes();
    const char* p = f.constData();
    const char* end = p + f.size();
    qsizetype n = 0;
    while ((p = find(p, end)) != end) {
        ++n;
        ++p;
    }
    return n;
}

template <class Find>
void lineBreaksOverPlain(benchmark::State& state, Find find)
{
    fileBytes();
    qsizetype plain = 0, vector = 0;
    measureAgainstFloor(
        state, [] {}, [&] { benchmark::DoNotOptimize(plain = lineBreaks(findLineBreakPortable)); },
        [&] { benchmark::DoNotOptimize(vector = lineBreaks(find)); }, [&] { return plain == vector; });
}

#if defined(__SSE2__)
void BM_LineBreaksSse2OverPlain(benchmark::State& state) { lineBreaksOverPlain(state, findLineBreakSse2); }
BENCHMARK(BM_LineBreaksSse2OverPlain)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);

// The parse's check of the whole file for plain ASCII with no NUL.
void BM_AsciiBytesSse2OverPlain(benchmark::State& state)
{
    const QByteArray& f = fileBytes();
    bool plain = false, vector = false;
    measureAgainstFloor(
        state, [] {},
        [&] { benchmark::DoNotOptimize(plain = bytesAreAsciiPortable(f.constData(), f.size(), true)); },
        [&] { benchmark::DoNotOptimize(vector = bytesAreAsciiSse2(f.constData(), f.size(), true)); },
        [&] { return plain && vector; });
}
BENCHMARK(BM_AsciiBytesSse2OverPlain)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

} // namespace
