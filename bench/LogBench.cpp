// Appending to the event log up to and past its limit, including the overflow save.
#include "log/EventLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zw::log;

static void AppendPastTheLimitWithOverflowSave(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        EventLog log("TITLE", dir.filePath("logs"));
        log.addTitleLine();
        state.ResumeTiming();
        for (int i = 0; i < LogLineLimit + 1; ++i)
            log.AddLogLine(
                QStringLiteral("  PC : 192.168.0.10(host/192.168.0.10) USER : user OS : SMB3_11"));
        log.CheckLogOverflow(true); // writes 50,001 lines, then starts again
        benchmark::DoNotOptimize(log.lines().size());
    }
    state.SetItemsProcessed(state.iterations() * (LogLineLimit + 1));
}
BENCHMARK(AppendPastTheLimitWithOverflowSave)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
