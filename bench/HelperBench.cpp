// One enumeration of 20 real sessions: directly (smbstatus in this process) against the same
// through zelkwatch-helper on a private system bus with the real polkitd, in one run.
// A timing main; run it as root:
//   build/bench/zw_bench_helper
#include "PrivateSystemBus.h"
#include "SmbdHarness.h"

#include "platform/helper/HelperClient.h"
#include "platform/helper/HelperServerService.h"
#include "platform/linux/LinuxServerService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zw;

namespace {

// Runs during static initialisation, so the isolation is attempted before main and before
// QCoreApplication exists; main only reads the result.
const bool isolated = test::SmbdHarness::isolateThisProcess();

// Takes its own copy, so the caller's samples keep their order. For an even count it returns the
// upper of the two middle values: with 30 samples that is v[15], the 16th smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Enumeration of 20 real sessions: direct against through the helper\n");
    // The first prerequisite reported missing ends the run with 0, so a skip counts as success; a
    // harness or bus that fails to start returns 1.
    for (const auto& why :
         {test::SmbdHarness::missingPrerequisite(), test::PrivateSystemBus::missingPrerequisite()})
        if (why) {
            std::printf("  skipped: %s\n", qPrintable(*why));
            return 0;
        }
    if (!isolated) {
        std::printf("  skipped: could not isolate the process's network\n");
        return 0;
    }
    test::SmbdHarness harness;
    QString error;
    if (!harness.start(&error)) {
        std::printf("  smbd did not start: %s\n", qPrintable(error));
        return 1;
    }
    test::PrivateSystemBus bus;
    if (!bus.start({harness.configFile(), QStringLiteral("nobody"), 600}, &error)) {
        std::printf("  the private bus did not start: %s\n", qPrintable(error));
        return 1;
    }
    // The files must exist before the clients below open them by the same numbers.
    for (int i = 0; i < 20; ++i) {
        QFile f(QDir(harness.sharePath()).filePath(QStringLiteral("file%1.txt").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    std::vector<std::unique_ptr<test::SmbClient>> clients;
    for (int i = 0; i < 20; ++i) {
        // Odd clients connect from the client namespace to ServerAddress as the second user, even
        // ones over loopback as the first: client 3 is remote and opens file3.txt.
        const bool remote = i % 2;
        clients.push_back(std::make_unique<test::SmbClient>(
            harness, remote ? harness.clientNamespace() : harness.serverNamespace(),
            remote ? QLatin1String(test::SmbdHarness::ServerAddress) : QStringLiteral("127.0.0.1"),
            test::SmbdHarness::Port, harness.users()[size_t(i % 2)]));
        clients.back()->command(QStringLiteral("open file%1.txt").arg(i));
    }
    platform::LinuxServerService::Options o;
    o.configFile = harness.configFile();
    platform::LinuxServerService direct(o);
    QElapsedTimer wait;
    wait.start();
    // After 30 s the run goes on with fewer sessions; the counts printed below show it.
    while (direct.enumerate().sessions.size() < 20 && wait.elapsed() < 30000)
        QTest::qWait(100);

    auto client = std::make_shared<platform::helper::HelperClient>(
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("bench")));
    platform::helper::HelperServerService helper(client);
    // Kept out of the samples, so the helper's start-up does not weigh on its median.
    const auto warm = helper.enumerate(); // starts the helper
    std::printf("  sessions: direct %zu, through the helper %zu (status %d)\n",
                direct.enumerate().sessions.size(), warm.sessions.size(), int(warm.status));

    std::vector<double> directMs, helperMs;
    // Both ways alternate within each round, so a change in machine load falls on both alike.
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        direct.enumerate();
        directMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        helper.enumerate();
        helperMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double d = median(directMs), h = median(helperMs);
    std::printf("  median of 30: direct %.1f ms, through the helper %.1f ms, ratio %.2f\n", d, h,
                d > 0 ? h / d : 0);
    // Stopped in reverse order of starting, since the bus was given the harness's configuration
    // file.
    bus.stop();
    harness.stop();
    return 0;
}
