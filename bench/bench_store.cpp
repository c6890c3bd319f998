// The settings store against the floor of the same run: reading the file's bytes once, and
// writing them once with fsync, rename and a flush of the folder. Each iteration measures the
// floor and the operation in turns, so both see the same machine state; x_floor is the
// operation over its floor.
#include <benchmark/benchmark.h>

#include "crypt/modcrypt.h"
#include "memofile.h"
#include "platform/core/safesave.h"
#include "store/keys.h"
#include "store/settings.h"
#include "store/slotlist.h"
#include "support/floors.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace memokura;
using namespace memokura::crypt;
using namespace memokura::platform;
using namespace memokura::store;
using namespace benchfloor;
using memofile::filler;

namespace {

const QString Key = QStringLiteral("ベンチ用パスワード");

struct MemoFile {
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QByteArray original;
};

// A settings file of `memos` memos: titles of 50 characters, bodies of 1,000, as cipher text.
const MemoFile& memoFile(int memos)
{
    static std::map<int, MemoFile> files;
    auto it = files.find(memos);
    if (it != files.end())
        return it->second;
    MemoFile f;
    f.dir = std::make_unique<QTemporaryDir>();
    f.path = f.dir->path() + "/Memokura.ini";
    f.original =
        memofile::fileOf(memofile::fillerMemos(memos, 50, 1000), Key) + memofile::locationOf(1200, 900);
    return files.emplace(memos, std::move(f)).first->second;
}

void restore(const MemoFile& f)
{
    QFile out(f.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(f.original) != f.original.size())
        qFatal("cannot write the benchmark file");
    out.close();
    setIniPath(f.path);
}

// Floor and operation in turn, with nothing to set up or check.
template <typename Floor, typename Op>
void measure(benchmark::State& state, Floor floor, Op op)
{
    measureAgainstFloor(
        state, [] {}, floor, op, [] { return true; });
}

// (a) Every TitleN up to the end of the list, as the title list reads them, from a cold
// start: the store has not read the file before.
void BM_ReadAllTitles(benchmark::State& state)
{
    const MemoFile& f = memoFile(int(state.range(0)));
    restore(f);
    int titles = 0;
    measure(
        state, [&] { readFloor(f.path); },
        [&] {
            setIniPath(f.path);
            StoreScope scan;
            titles = 0;
            for (int n = 0; n <= LastSlot; ++n) {
                const QString t = ReadIni("List", titleKey(n));
                if (t.isEmpty())
                    break;
                benchmark::DoNotOptimize(t.constData());
                ++titles;
            }
        });
    state.counters["titles"] = titles;
    state.counters["file_MB"] = double(f.original.size()) / 1e6;
}

// (a') The same with the titles decrypted, the whole of the title list's work.
void BM_LiveTitles(benchmark::State& state)
{
    const MemoFile& f = memoFile(int(state.range(0)));
    restore(f);
    measure(
        state, [&] { readFloor(f.path); },
        [&] {
            setIniPath(f.path);
            benchmark::DoNotOptimize(memofile::liveTitles(Key).size());
        });
}

// (a'') Every TitleN read one by one outside any command, as a caller walking the list key
// by key does, from a cold start: the first read finds nothing parsed.
void BM_ReadTitlesKeyByKey(benchmark::State& state)
{
    const MemoFile& f = memoFile(int(state.range(0)));
    restore(f);
    int titles = 0;
    measure(
        state, [&] { readFloor(f.path); },
        [&] {
            setIniPath(f.path);
            titles = 0;
            for (int n = 0; n <= LastSlot; ++n) {
                const QString t = ReadIni("List", titleKey(n));
                if (t.isEmpty())
                    break;
                benchmark::DoNotOptimize(t.constData());
                ++titles;
            }
        });
    state.counters["titles"] = titles;
}

// (b) One WriteIni of one key, outside a scope: one whole atomic save.
void BM_WriteOneKey(benchmark::State& state)
{
    const MemoFile& f = memoFile(int(state.range(0)));
    restore(f);
    ReadIni("Memokura", "Key");
    int i = 0;
    measure(
        state, [&] { writeFloor(f.dir->path(), f.original); },
        [&] {
            if (const StoreResult r = WriteIni("Location", "Left", QString::number(1000 + (++i % 1000))); !r)
                state.SkipWithError(r.reason.toUtf8().constData());
        });
}

// (c) A rewrite of 2,000 keys in one scope, as a password change of 1,000 memos writes.
void BM_Rewrite2000Keys(benchmark::State& state)
{
    const MemoFile& f = memoFile(int(state.range(0)));
    restore(f);
    ReadIni("Memokura", "Key");
    QStringList titles[2], bodies[2];
    for (int v = 0; v < 2; ++v)
        for (int n = 0; n < 1000; ++n) {
            titles[v] += EncryptText(filler(50, n + v), Key);
            bodies[v] += EncryptText(filler(1000, n + v), Key);
        }
    int round = 0;
    measure(
        state, [&] { writeFloor(f.dir->path(), f.original); },
        [&] {
            const int v = ++round % 2;
            StoreScope change;
            for (int n = 0; n < 1000; ++n) {
                WriteIni("List", titleKey(n), titles[v][n]);
                WriteIni("List", dataKey(n), bodies[v][n]);
            }
            if (const StoreResult r = change.commit(); !r)
                state.SkipWithError(r.reason.toUtf8().constData());
        });
}

BENCHMARK(BM_ReadAllTitles)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTitlesKeyByKey)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveTitles)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOneKey)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
// A fixed 21 turns: left to itself the library stopped after a dozen at 10,000 memos.
BENCHMARK(BM_Rewrite2000Keys)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

} // namespace
