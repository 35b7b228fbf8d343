/*
 * Runs the watch against a real smbd with fleet reporting attached, and checks what Prometheus
 * would read of it. Data takes the full path: a tick of the watch reaches the report through its
 * binding, the report writes a textfile, the node exporter serves that file over HTTP, and the
 * test picks single samples out of the scrape. One test walks through a session appearing, a
 * deny-list cut and the stop of the watch. Before a scrape is judged, a tick or state change must
 * have happened and the report's writes must have finished, or the file still shows the earlier
 * state.
 */
#include "Commands.h"
#include "SmbdHarness.h"
#include "SmbdWatchRig.h"

#include "app/ReportingBinding.h"
#include "app/ShareMonitorBinding.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxNameResolver.h"
#include "platform/linux/LinuxServerService.h"
#include "shell/AppInfo.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace zw;
using platform::LinuxServerService;
using test::processGone;
using test::SmbClient;
using test::SmbdHarness;

namespace {

// The watch resolves its clients' names, and the exporter listens: both stay inside a network
// namespace of this process's own.
const bool isolated = SmbdHarness::isolateThisProcess();

// Debian's node exporter with only its textfile collector, on a free loopback port.
class NodeExporter {
public:
    static QString binary() {
        return QStandardPaths::findExecutable(QStringLiteral("prometheus-node-exporter"));
    }
    bool start(const QString& textfileDir, QString* error) {
        // Listening on port 0 lets the kernel choose a free port. The probe has to be closed
        // before the exporter starts, since both would bind the same address.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            *error = QStringLiteral("no free loopback port");
            return false;
        }
        port_ = probe.serverPort();
        probe.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(binary(), {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_),
                                  QStringLiteral("--collector.disable-defaults"),
                                  QStringLiteral("--collector.textfile"),
                                  QStringLiteral("--collector.textfile.directory=") + textfileDir});
        if (!process_.waitForStarted(5000)) {
            *error = QStringLiteral("the exporter did not start");
            return false;
        }
        // A started process is not yet a listening one, so the page is scraped until it has a
        // body. On a timeout the exporter's merged output goes into the error text.
        if (!QTest::qWaitFor([this] { return !scrape().isEmpty(); }, 10000)) {
            *error = QStringLiteral("the exporter does not answer: ") +
                     QString::fromUtf8(process_.readAll());
            return false;
        }
        return true;
    }
    ~NodeExporter() {
        // Asks politely with SIGTERM, kills after five seconds, and then waits again so that the
        // process is reaped before its QProcess is destroyed.
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // One scrape over HTTP: the body, empty when there is no answer.
    QByteArray scrape() const {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port_);
        if (!s.waitForConnected(1000))
            return {};
        s.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        // The request is HTTP/1.0, so the server closes the connection after its reply and the
        // loop ends on that. Three seconds of silence end it too. The read after the loop collects
        // bytes that arrived together with the close.
        while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(3000))
            reply += s.readAll();
        reply += s.readAll();
        const qsizetype body = reply.indexOf("\r\n\r\n");
        // The blank line that ends the headers is four bytes long, hence the + 4. An error status
        // yields an empty body, which start() takes as "not ready yet".
        return reply.startsWith("HTTP/1.") && reply.contains(" 200 ") && body > 0
                   ? reply.mid(body + 4)
                   : QByteArray();
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// The watch on the real Samba server, reporting to a textfile folder of the test's own.
struct Rig : test::SmbdWatchRig {
    explicit Rig(const SmbdHarness& harness) : SmbdWatchRig(harness) {
        // The order matters: the folder exists before the report is given its path, and the report
        // and its binding are in place before the watch starts.
        QDir().mkpath(textfiles());
        report = std::make_unique<reporting::FleetReport>(
            reporting::FleetReport::Config{.metricsDir = textfiles()});
        reporting = std::make_unique<app::ReportingBinding>(*watch, *binding, *report);
        watch->startAtLaunch();
    }
    QString textfiles() const { return dir.file(QStringLiteral("node-exporter")); }

    // Declared before the binding that is built on it, so it is destroyed after it. The watch
    // belongs to the base class and outlives both.
    std::unique_ptr<reporting::FleetReport> report;
    std::unique_ptr<app::ReportingBinding> reporting;
};

// The value of one sample in a scrape ("name{labels}" exactly); nullopt when absent.
std::optional<QByteArray> sampleValue(const QByteArray& scrape, const QByteArray& series) {
    // The added space demands the whole series name: "zelkwatch_share_sessions" finds
    // "zelkwatch_share_sessions 1" and returns "1", but does not match a longer name with the same
    // beginning.
    for (const QByteArray& line : scrape.split('\n'))
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).trimmed();
    return std::nullopt;
}

} // namespace

TEST(FleetMetrics, TheNodeExporterServesTheSessionAndTheCut) {
    if (const auto why = SmbdHarness::missingPrerequisite())
        GTEST_SKIP() << why->toStdString();
    if (NodeExporter::binary().isEmpty())
        GTEST_SKIP() << "prometheus-node-exporter is not installed";
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    ASSERT_TRUE(isolated) << "the test could not isolate its own network";
    SmbdHarness harness;
    QString error;
    ASSERT_TRUE(harness.start(&error)) << error.toStdString();

    const SmbdHarness::User& user = harness.users()[0];
    SmbClient client(harness, user);
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    Rig rig(harness);
    // Declared after the rig, so the exporter is stopped first, while the rig that names its
    // folder still exists.
    NodeExporter exporter;
    ASSERT_TRUE(exporter.start(rig.textfiles(), &error)) << error.toStdString();

    // The session, as Prometheus would scrape it.
    const std::vector<share_monitor::ComputerUser> one{{address, user.name}};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.tick() && rig.binding->sessionList().rows() == one; }, 15000))
        << client.output().toStdString() << harness.diagnostics().toStdString();
    // The exporter reads a file, so writes still under way have to end before the scrape.
    rig.report->waitForWrites();
    QByteArray scrape = exporter.scrape();
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_share_sessions"), QByteArray("1"))
        << scrape.toStdString();
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_watch_running"), QByteArray("1"));
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_share_enumeration_status{status=\"ok\"}"),
              QByteArray("1"));
    // A counter that was absent would give nullopt and fail here: the series must be present with
    // 0 before the first cut.
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_disconnects_total{list=\"deny\"}"), QByteArray("0"));
    EXPECT_EQ(sampleValue(scrape, "node_textfile_scrape_error"), QByteArray("0"));
    EXPECT_FALSE(scrape.contains(address.toUtf8())) << "a client name became a label value";

    // The client is put on the deny list: the next tick queues it, Timer2 cuts it.
    std::vector<int> pids;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The look-up comes before the tick, so pids is filled from the table of the tick that
            // found the session. Exactly one process is required because its end is what the test
            // waits for below.
            pids = rig.server->serverPids(address, user.name); // as of the last tick
            if (pids.size() == 1)
                return true;
            rig.tick();
            return false;
        },
        15000))
        << pids.size() << " serving processes";
    ASSERT_EQ(pids.size(), 1u);
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = address;
    ASSERT_TRUE(rig.tick());
    // qWaitFor runs the event loop, without which Timer2 could not fire and the queued cut would
    // not happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return processGone(pids[0]); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.tick() && rig.binding->sessionList().rows().empty(); }, 15000));
    rig.report->waitForWrites();
    scrape = exporter.scrape();
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_disconnects_total{list=\"deny\"}"), QByteArray("1"))
        << scrape.toStdString();
    // The cut must be counted under the list that caused it, and the other list stays at 0.
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_disconnects_total{list=\"allow\"}"), QByteArray("0"));
    // Timer2 fires a hundred times a second; the cut is counted once, with its result.
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_actions_total{action=\"auto_cut\",result=\"ok\"}"),
              QByteArray("1"))
        << scrape.toStdString();
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_actions_total{action=\"auto_cut\",result=\"failed\"}"),
              QByteArray("0"));
    EXPECT_EQ(sampleValue(scrape, "zelkwatch_share_sessions"), QByteArray("0"));
    EXPECT_EQ(sampleValue(scrape, "node_textfile_scrape_error"), QByteArray("0"));

    // Prometheus's own checker accepts the file as written.
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    // promtool check metrics reads the text from its standard input, so the file is given there
    // and not as an argument.
    check.setStandardInputFile(rig.textfiles() + QStringLiteral("/zelkwatch.prom"));
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();

    // A stopped watch says so to the next scrape.
    rig.watch->stop();
    rig.report->waitForWrites();
    // The file must still be there and say 0; a series that vanished with the watch would give
    // nullopt and fail.
    EXPECT_EQ(sampleValue(exporter.scrape(), "zelkwatch_watch_running"), QByteArray("0"));
    harness.stop();
}
