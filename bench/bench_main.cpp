#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    // The vault files the benchmarks open are remembered in a folder of their own, not the user's.
    const QTemporaryDir state;
    setenv("XDG_STATE_HOME", QFile::encodeName(state.path()).constData(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
