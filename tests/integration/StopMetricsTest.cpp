// The metrics file after the program ends: a stop must never leave it saying "running".
#include "ProgramRunner.h"
#include "support/TempDir.h"
#include "support/ToolsNetns.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zw;
using test::ProgramRunner;
using test::TempDir;

namespace {

// The program's watch looks up the names of the connections it lists: run where root can, in
// a network namespace of its own (loopback only, down), so that no test asks the machine's
// network anything.
const bool ownNetwork = zw::test::isolateNetwork();

QByteArray runningSample(const TempDir& metrics) {
    QFile f(metrics.file(QStringLiteral("zelkwatch.prom")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("zelkwatch_watch_running "))
            return line.mid(24);
    return {};
}

struct WatchRun {
    TempDir data, metrics;
    std::unique_ptr<ProgramRunner> program;
};

} // namespace

TEST(StopMetrics, EveryStopLeavesTheFileSayingNotRunning) {
    // The last write races the end of the process: only many stops show it. Four at a time.
    constexpr int Rounds = 25;
    constexpr int AtOnce = 4;
    int stops = 0;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::unique_ptr<WatchRun>> runs;
        for (int i = 0; i < AtOnce; ++i) {
            auto run = std::make_unique<WatchRun>();
            run->data.write("setting.ini", "[main]\r\ntime=1\r\nstart=1\r\nlogflag=0\r\n");
            run->program = std::make_unique<ProgramRunner>(
                QStringList{"--headless", "--data-dir", run->data.path(), "--metrics-dir",
                            run->metrics.path()});
            runs.push_back(std::move(run));
        }
        for (auto& run : runs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return runningSample(run->metrics) == "1"; }, 20000))
                << "round " << round << ": " << run->program->errors().toStdString();
            run->program->terminate();
        }
        for (auto& run : runs) {
            ASSERT_TRUE(run->program->waitForExit(20000)) << "round " << round;
            EXPECT_EQ(run->program->exitCode(), 0);
            EXPECT_EQ(runningSample(run->metrics), QByteArray("0"))
                << "round " << round << ": the file still says running after the end";
            ++stops;
        }
    }
    EXPECT_EQ(stops, Rounds * AtOnce);
}
