// Each vector scan beside the plain loop it stands in for, over what 10,000 memos give it, in
// the same run: x_floor is the vector kernel's time over the plain loop's. A kernel earns its
// place only while it stays at or below 1 / 1.3 of the plain loop and a figure needs it.
#include <benchmark/benchmark.h>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "platform/core/scan.h"
#include "support/floors.h"

#include <vector>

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

// The 20,000 cipher texts of those memos, as the store checks them before a write.
const std::vector<QString>& cipherTexts()
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> t;
        for (const memofile::Memo& m : memofile::fillerMemos(10000, 50, 1000)) {
            t.push_back(memokura::crypt::EncryptText(m.title, Password));
            t.push_back(memokura::crypt::EncryptText(m.body, Password));
        }
        return t;
    }();
    return texts;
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

// The store's check of every value it writes, over the memos' cipher texts.
void BM_AsciiUnitsSse2OverPlain(benchmark::State& state)
{
    const std::vector<QString>& texts = cipherTexts();
    auto all = [&](auto within) {
        bool every = true;
        for (const QString& t : texts)
            every &= within(reinterpret_cast<const char16_t*>(t.constData()), t.size(), true);
        return every;
    };
    bool plain = false, vector = false;
    measureAgainstFloor(
        state, [] {}, [&] { benchmark::DoNotOptimize(plain = all(unitsWithinPortable)); },
        [&] { benchmark::DoNotOptimize(vector = all(unitsWithinSse2)); }, [&] { return plain && vector; });
}
BENCHMARK(BM_AsciiUnitsSse2OverPlain)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace
