// The metrics write of every monitoring tick: after each applied pass with 100 sessions and
// 2,000 open files (5 of the sessions on the deny list), the reporting step on the UI thread
// reads the tick's figures, counts a TCP table of 2,000 rows by state, formats the text and
// hands it to the writer, which replaces DIR/zelkwatch.prom on its worker (written beside,
// renamed over); that replace is timed apart. The pass's own apply step in the same run is
// the peer. Aim: at most 0.2 ms per tick on the UI thread. A timing main:
//   build/bench/zw_bench_fleet_report [ticks]
#include "app/ReportingBinding.h"
#include "app/ShareMonitorBinding.h"
#include "connections/ConnectionMonitor.h"
#include "platform/fake/FakePlatform.h"
#include "shell/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zw;

namespace {

struct Figures {
    std::vector<double> ms;
    double at(double q) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
    }
    void print(const char* what) {
        std::printf("  %-36s median %7.4f ms   p95 %7.4f ms   max %7.4f ms   (n=%zu)\n", what,
                    at(0.5), at(0.95), at(1.0), ms.size());
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    platform::FakePlatform fake;
    QTemporaryDir dir;
    settings::SettingsStore store{dir.path()};
    store.values = settings::Settings::defaults();
    store.AllowList[0] = QStringLiteral("NG");
    store.DenyList[0] = QStringLiteral("OK");
    for (int i = 1; i <= 5; ++i)
        store.DenyList[size_t(i)] = QStringLiteral("10.0.0.%1").arg(i * 7);
    log::EventLog log{shell::AppTitle, QDir(dir.path()).filePath(QStringLiteral("logs"))};
    shell::Watch watch(store, log, fake.platform);
    watch.findChild<QTimer*>(QStringLiteral("monitoringTimer"))->stop();
    watch.settleIconStates();
    log.addTitleLine();
    fake.interfaces->rows = {{3, QStringLiteral("eth0"), QStringLiteral("eth0")}};
    watch.prepare();
    QSettings userStore{QDir(dir.path()).filePath(QStringLiteral("user.conf")),
                        QSettings::IniFormat};
    app::ShareMonitorBinding share(watch, userStore, dir.path());

    // The connection list's table: 2,000 rows in a mix of states.
    std::vector<platform::TcpTableRow> rows(2000);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].state = std::uint32_t(1 + i % 12);
    fake.tcpTable->table = rows;
    connections::ConnectionListModel model;
    connections::ConnectionMonitor connectionMonitor(
        {*fake.tcpTable, *fake.socketOwners, *fake.processes, nullptr}, model,
        QDir(dir.path()).filePath(QStringLiteral("logs")), {dir.path(), QString()});
    connectionMonitor.stack().LoadTcpTable();

    const QString textfiles = QDir(dir.path()).filePath(QStringLiteral("node-exporter"));
    QDir().mkpath(textfiles);
    reporting::FleetReport report({.metricsDir = textfiles});
    // The reporting step is timed on the signal it hangs on: one slot before it starts the
    // clock, one after it reads it (slots run in the order they were connected).
    Figures metrics;
    QElapsedTimer clock;
    auto& monitor = share.monitor();
    QObject::connect(&monitor, &share_monitor::ShareMonitor::tickApplied, &monitor,
                     [&] { clock.start(); });
    app::ReportingBinding binding(watch, share, report);
    QObject::connect(&monitor, &share_monitor::ShareMonitor::tickApplied, &monitor,
                     [&] { metrics.ms.push_back(double(clock.nsecsElapsed()) / 1e6); });
    binding.watchConnections(connectionMonitor);
    watch.startAtLaunch();

    share_monitor::TickGather g;
    g.counters = {123456789, 98765};
    g.snapshot = platform::ServerSnapshot{platform::ServiceStatus::Ok, {}, {}, {}};
    for (int i = 0; i < 100; ++i) {
        const QString computer = QStringLiteral("10.0.0.%1").arg(i);
        g.snapshot->sessions.push_back(
            {computer, QStringLiteral("user%1").arg(i), QStringLiteral("SMB3_11")});
        g.names.insert(computer, {computer, QStringLiteral("pc%1.example.lan").arg(i)});
    }
    for (int i = 0; i < 2000; ++i)
        g.snapshot->openFiles.push_back(
            {QStringLiteral("/srv/share/projects/%1/report-%2.docx").arg(i / 20).arg(i),
             QStringLiteral("user%1").arg(i % 100)});

    Figures apply;
    for (int i = 0; i < ticks; ++i) {
        monitor.apply(g); // the pass, then the reporting step on tickApplied
        apply.ms.push_back(double(monitor.lastApplyNs()) / 1e6);
        if (log.model().count() > 40000)
            log.clearToTitle();
    }
    report.waitForWrites();
    // The parts: the text alone, and the file replaced alone.
    Figures format, replace;
    reporting::MetricsFile file(textfiles);
    for (int i = 0; i < ticks; ++i) {
        clock.start();
        const QByteArray text = reporting::metricsText(report.figures());
        format.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.start();
        file.write(text);
        replace.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("Metrics write per tick: 100 sessions, 2,000 open files, 2,000 TCP rows, "
                "%d ticks\n",
                ticks);
    metrics.print("reporting step (UI thread)");
    format.print("  of it: the text");
    replace.print("the file replaced (worker)");
    apply.print("peer: the pass's apply step");
    std::printf("  ratio of medians (metrics / apply): %.3f\n", metrics.at(0.5) / apply.at(0.5));
    std::printf("  file: %lld bytes\n",
                static_cast<long long>(QFileInfo(report.metricsPath()).size()));
    return metrics.at(0.5) <= 0.2 ? 0 : 1;
}
