// The share monitor's tick: the part that runs on the UI thread (the apply step of a pass
// with 100 sessions and 2,000 open files), and whole ticks against a real smbd with 20
// sessions. A timing main; run it as root for the second part:
//   build/bench/zw_bench_share_monitor [apply] [smbd]
#include "SmbdHarness.h"

#include "app/ShareMonitorBinding.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxNameResolver.h"
#include "platform/linux/LinuxServerService.h"
#include "shell/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zw;

namespace {

// Set during static initialisation, so the attempt to isolate the process is made before main
// creates the QCoreApplication. realTicks reads the result later and skips its part when it is
// false.
const bool isolated = test::SmbdHarness::isolateThisProcess();

struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    // Sorts the samples in place, so their order of arrival is lost after the first call. The
    // index is q times the count, cut to a whole number and held to the last element: with 30
    // samples, 0.5 reads index 15, 0.95 reads 28, and 1.0 gives 30, which becomes 29, the maximum.
    // An empty set gives 0.
    double at(double q) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
    }
    void print(const char* what) {
        std::printf("  %-44s median %7.3f ms   p95 %7.3f ms   max %7.3f ms   (n=%zu)\n", what,
                    at(0.5), at(0.95), at(1.0), ms.size());
    }
};

// The watch without windows on a given platform, with the share monitor bound to it.
struct Rig {
    explicit Rig(platform::FakePlatform& fakes) : fake(fakes) {
        store.values = settings::Settings::defaults();
        store.AllowList[0] = QStringLiteral("NG");
        store.DenyList[0] = QStringLiteral("OK");
        for (int i = 1; i <= 5; ++i)
            store.DenyList[size_t(i)] = QStringLiteral("10.0.0.%1").arg(i * 7);
        watch = std::make_unique<shell::Watch>(store, log, fake.platform);
        // Stopped so that this timer cannot start work in the middle of a measurement; the
        // benchmark drives the monitor itself. The lookup goes by object name, which must match
        // the one the watch gives its timer.
        watch->findChild<QTimer*>(QStringLiteral("monitoringTimer"))->stop();
        watch->settleIconStates();
        log.addTitleLine();
        binding = std::make_unique<app::ShareMonitorBinding>(*watch, userStore, dir.path());
        binding->onAlert = [this](const QString&) { ++alerts; };
        binding->onGraphSample = [](double) {};
    }
    platform::FakePlatform& fake;
    // Declared before store, log and userStore because their initialisers read its path. Members
    // are destroyed in reverse order, so the folder is removed after those three are gone.
    QTemporaryDir dir;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{shell::AppTitle, QDir(dir.path()).filePath(QStringLiteral("logs"))};
    std::unique_ptr<shell::Watch> watch;
    QSettings userStore{QDir(dir.path()).filePath(QStringLiteral("user.conf")),
                        QSettings::IniFormat};
    // Declared after watch and userStore, which it is built on, so it is destroyed before them.
    std::unique_ptr<app::ShareMonitorBinding> binding;
    int alerts = 0;
};

void applyStep() {
    std::printf(
        "Apply step on the UI thread: 100 sessions, 2,000 open files, 5 denied computers\n");
    platform::FakePlatform fake;
    Rig rig(fake);
    // Filled by hand in place of a real gathering pass, so the timing covers apply without a
    // server or name lookups.
    share_monitor::TickGather g;
    g.counters = {123456789, 98765};
    g.connectionFlags = platform::ConnectionFlag::Lan;
    g.snapshot = platform::ServerSnapshot{platform::ServiceStatus::Ok, {}, {}, {}};
    for (int i = 0; i < 100; ++i) {
        const QString computer = QStringLiteral("10.0.0.%1").arg(i);
        g.snapshot->sessions.push_back(
            {computer, QStringLiteral("user%1").arg(i), QStringLiteral("SMB3_11")});
        g.names.insert(computer, {computer, QStringLiteral("pc%1.example.lan").arg(i)});
    }
    // Dividing by 20 gives 100 folders of 20 files, and the remainder by 100 gives each user 20
    // files. File 45, for example, lies in folder 2 and belongs to user45.
    for (int i = 0; i < 2000; ++i)
        g.snapshot->openFiles.push_back(
            {QStringLiteral("/srv/share/projects/%1/report-%2.docx").arg(i / 20).arg(i),
             QStringLiteral("user%1").arg(i % 100)});
    Figures plain, withSave;
    auto& m = rig.binding->monitor();
    for (int i = 0; i < 300; ++i) {
        // Alternate the session count so every second pass raises its alerts too.
        g.snapshot->sessions.resize(i % 2 ? 99 : 100);
        if (g.snapshot->sessions.size() == 99)
            g.snapshot->sessions.push_back(
                {QStringLiteral("10.0.0.99"), QStringLiteral("user99"), QStringLiteral("SMB3_11")});
        if (i % 2)
            g.snapshot->sessions.pop_back();
        // A row count that falls across apply shows that the log overflowed and started again.
        // Such passes are kept apart, so that their cost does not distort the ordinary figures.
        const int before = rig.log.model().count();
        m.apply(g);
        const double ms = double(m.lastApplyNs()) / 1e6;
        (rig.log.model().count() < before ? withSave : plain).add(ms);
        // The program's event loop runs between ticks: the overflow save's completion
        // (on a worker) is taken there.
        QCoreApplication::processEvents();
    }
    plain.print("apply (log within its limit)");
    withSave.print("apply including the log's overflow save");
    std::printf("  queue rows %zu, alerts raised %d\n",
                rig.binding->disconnectQueue().rows().size(), rig.alerts);
}

void realTicks() {
    std::printf("Whole ticks against a real smbd, 20 sessions with one open file each\n");
    if (const auto why = test::SmbdHarness::missingPrerequisite()) {
        std::printf("  skipped: %s\n", qPrintable(*why));
        return;
    }
    if (!isolated) {
        std::printf("  skipped: could not isolate the process's network\n");
        return;
    }
    test::SmbdHarness harness;
    QString error;
    if (!harness.start(&error)) {
        std::printf("  smbd did not start: %s\n", qPrintable(error));
        return;
    }
    // The files are written straight into the shared folder before any client starts, so each
    // client finds the one it opens.
    for (int i = 0; i < 20; ++i) {
        QFile f(QDir(harness.sharePath()).filePath(QStringLiteral("file%1.txt").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    std::vector<std::unique_ptr<test::SmbClient>> clients;
    for (int i = 0; i < 20; ++i) {
        const bool remote = i % 2;
        clients.push_back(std::make_unique<test::SmbClient>(
            harness, remote ? harness.clientNamespace() : harness.serverNamespace(),
            remote ? QLatin1String(test::SmbdHarness::ServerAddress) : QStringLiteral("127.0.0.1"),
            test::SmbdHarness::Port, harness.users()[size_t(i % 2)]));
        clients.back()->command(QStringLiteral("open file%1.txt").arg(i));
    }
    platform::LinuxServerService::Options o;
    o.configFile = harness.configFile();
    platform::FakePlatform fake;
    // The real service and resolver must be in place before Rig is built, since its constructor
    // hands this platform to the watch.
    fake.platform.server = std::make_unique<platform::LinuxServerService>(o);
    fake.platform.resolver = std::make_unique<platform::LinuxNameResolver>();
    Rig rig(fake);
    rig.store.DenyList[0] = QStringLiteral("NG");
    auto& m = rig.binding->monitor();

    // Wait until all twenty are there.
    QElapsedTimer wait;
    wait.start();
    // The limit is checked only between rounds, so a round begun just before 20 s can still wait
    // its full 15 s. If the limit passes, measuring goes on with the sessions found, and the count
    // printed below shows how many.
    while (wait.elapsed() < 20000) {
        // Created before Timer1 so the spy is connected when the tick reports. The wait below runs
        // the event loop, which lets the result reach this thread.
        QSignalSpy applied(&m, &share_monitor::ShareMonitor::tickApplied);
        m.Timer1();
        applied.wait(15000);
        if (rig.binding->sessionList().rows().size() >= 20)
            break;
        QTest::qWait(100);
    }
    std::printf("  sessions listed: %zu\n", rig.binding->sessionList().rows().size());

    Figures whole, start, apply, gap, idle;
    for (int i = 0; i < 30; ++i) {
        // The same measure while no tick runs: what the machine itself adds.
        QElapsedTimer beat;
        // With beats at 1, 2 and 9 ms the longest gap is 7 ms. The timer's own period is 1 ms, so
        // even an undisturbed thread shows about that much, not zero.
        qint64 last = 0, maxGap = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = beat.nsecsElapsed();
            maxGap = std::max(maxGap, now - last);
            last = now;
        });
        beat.start();
        heartbeat.start(1);
        QEventLoop loop;
        QTimer::singleShot(60, &loop, &QEventLoop::quit);
        loop.exec();
        idle.add(double(maxGap) / 1e6);
    }
    for (int i = 0; i < 30; ++i) {
        // A 1 ms timer on the UI thread: its longest gap is how long the thread was busy.
        QElapsedTimer beat;
        qint64 last = 0, maxGap = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = beat.nsecsElapsed();
            maxGap = std::max(maxGap, now - last);
            last = now;
        });
        QSignalSpy applied(&m, &share_monitor::ShareMonitor::tickApplied);
        // Started before Timer1 is called, so time spent in the handler counts towards the first
        // gap.
        beat.start();
        heartbeat.start(1);
        QElapsedTimer t;
        t.start();
        m.Timer1();
        // Read before the event loop runs again, so this is the handler alone. The same clock runs
        // on through the wait to give the whole tick.
        start.add(double(t.nsecsElapsed()) / 1e6);
        applied.wait(15000);
        whole.add(double(t.nsecsElapsed()) / 1e6);
        apply.add(double(m.lastApplyNs()) / 1e6);
        heartbeat.stop();
        gap.add(double(maxGap) / 1e6);
    }
    whole.print("whole tick (Timer1 to applied; worker time)");
    start.print("Timer1 handler on the UI thread");
    apply.print("apply on the UI thread");
    gap.print("longest UI-thread stall during a tick");
    idle.print("longest stall in 60 ms without a tick");
    // Ends the clients while the service and smbd still exist; left to scope exit, they would
    // outlive the rig and its service.
    clients.clear();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without arguments both parts run. Naming both also runs both, apply first whatever their
    // order, and an unknown word alone runs neither.
    const QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty() || parts.contains(QStringLiteral("apply")))
        applyStep();
    if (parts.isEmpty() || parts.contains(QStringLiteral("smbd")))
        realTicks();
    return 0;
}
