// The AVX2 line-break scan beside its SSE2 twin over the bytes of a file of 10,000 memos, in
// the same run: x_floor is AVX2's time over SSE2's. The AVX2 kernel earns its place only while
// it stays clearly below 1.
#include <benchmark/benchmark.h>

#include "memofile.h"
#include "platform/core/scan.h"
#include "support/floors.h"

using namespace memokura::platform;
using namespace benchfloor;

namespace {

const QByteArray& fileBytes()
{
    static const QByteArray bytes =
        memofile::fileOf(memofile::fillerMemos(10000, 50, 1000), QStringLiteral("ベンチ用パスワード"));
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

void BM_LineBreaksAvx2OverSse2(benchmark::State& state)
{
    if (!hasAvx2()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    fileBytes();
    qsizetype a = 0, b = 0;
    measureAgainstFloor(
        state, [] {}, [&] { benchmark::DoNotOptimize(a = lineBreaks(findLineBreakSse2)); },
        [&] { benchmark::DoNotOptimize(b = lineBreaks(findLineBreakAvx2)); }, [&] { return a == b; });
}

} // namespace

BENCHMARK(BM_LineBreaksAvx2OverSse2)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
