#pragma once
// What every benchmark shares: the floors it is measured beside (the file's bytes read once,
// and written once with fsync, rename and a flush of the folder) and the loop that measures
// both.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace benchfloor {

inline double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Per iteration: setup, then the floor and the operation in turns (floor first in one
// iteration, the operation first in the next), then check; setup and check are outside the
// clock. The operation's time is the iteration's. x_floor is the median over the iterations
// of the operation's time over its own floor's: on a shared machine one flush in a few can
// take several times as long, and the median is the figure that one outlier does not move,
// while the turns keep either side from always meeting the other's writeback. The means of
// both, and their ratio, are kept beside it.
template <class Setup, class Floor, class Op, class Check>
void measureAgainstFloor(benchmark::State& state, Setup&& setup, Floor&& floor, Op&& op, Check&& check)
{
    double floorTotal = 0, opTotal = 0;
    std::vector<double> ratios;
    bool floorFirst = true;
    for (auto _ : state) {
        setup();
        double floorSeconds = 0, opSeconds = 0;
        auto timed = [](auto& run) {
            const auto t0 = std::chrono::steady_clock::now();
            run();
            return seconds(std::chrono::steady_clock::now() - t0);
        };
        if (floorFirst) {
            floorSeconds = timed(floor);
            opSeconds = timed(op);
        } else {
            opSeconds = timed(op);
            floorSeconds = timed(floor);
        }
        floorFirst = !floorFirst;
        if (!check()) {
            state.SkipWithError("the operation did not do its work");
            return;
        }
        floorTotal += floorSeconds;
        opTotal += opSeconds;
        ratios.push_back(opSeconds / floorSeconds);
        state.SetIterationTime(opSeconds);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floorTotal / n * 1e3;
    state.counters["op_ms"] = opTotal / n * 1e3;
    state.counters["x_means"] = opTotal / floorTotal;
    state.counters["x_floor"] = median(std::move(ratios));
}

inline void readFloor(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    benchmark::DoNotOptimize(data.data());
}

inline void writeFloor(const QString& dir, const QByteArray& data)
{
    const QByteArray tmp = QFile::encodeName(dir + "/floor.tmp");
    const QByteArray target = QFile::encodeName(dir + "/floor.ini");
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.constData(), target.constData());
    // The rename is only kept once the folder is flushed too, as every save of the store does:
    // on a disk others write to, that second flush can wait on their writes as well.
    const int folder = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(folder);
    ::close(folder);
}

} // namespace benchfloor
