// Appending to the event log up to and past its limit, including the overflow save: the
// whole of it, and the UI thread's part alone (the save itself runs on a worker).
#include "log/EventLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>

using namespace zw::log;

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void fill(EventLog& log) {
    for (int i = 0; i < LogLineLimit + 1; ++i)
        log.AddLogLine(
            QStringLiteral("  PC : 192.168.0.10(host/192.168.0.10) USER : user OS : SMB3_11"));
}

// A log in a folder of its own, holding its title and, when full, one line past the limit.
struct Log {
    QTemporaryDir dir;
    EventLog log{"TITLE", dir.filePath("logs")};
    explicit Log(bool full) {
        log.addTitleLine();
        if (full)
            fill(log);
    }
};

} // namespace

static void AppendPastTheLimitWithOverflowSave(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Log l(false);
        state.ResumeTiming();
        fill(l.log);
        l.log.CheckLogOverflow(true); // hands 50,001 lines to the save, then starts again
        l.log.waitForOverflowSave();
        benchmark::DoNotOptimize(l.log.lines().size());
    }
    state.SetItemsProcessed(state.iterations() * (LogLineLimit + 1));
}
BENCHMARK(AppendPastTheLimitWithOverflowSave)->Unit(benchmark::kMillisecond);

// What the UI thread spends on the overflow: the hand-over, not the file.
static void OverflowOnTheUiThread(benchmark::State& state) {
    for (auto _ : state) {
        Log l(true);
        // This thread's own time: the worker writes the file meanwhile.
        const double t0 = threadSeconds();
        l.log.CheckLogOverflow(true);
        state.SetIterationTime(threadSeconds() - t0);
        l.log.waitForOverflowSave();
    }
}
BENCHMARK(OverflowOnTheUiThread)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The save alone, as the UI thread paid for it before: every line written to the file.
static void SaveOfAllLines(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Log l(true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(l.log.SaveLogFile());
    }
}
BENCHMARK(SaveOfAllLines)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
