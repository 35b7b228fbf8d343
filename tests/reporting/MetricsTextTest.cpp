/*
 * Builds MetricsFigures by hand, turns them into Prometheus text with reporting::metricsText and
 * compares the result with expected lines; a second group lets reporting::MetricsFile put a text
 * into a temporary folder. busyFigures feeds both the sample checks and the promtool run, so its
 * numbers and the expected lines have to change together. The file tests then look at the folder
 * itself: content, permission bits and leftover entries. Two of them skip unless run as root, and
 * the promtool test skips where the tool is not installed.
 */
#include "reporting/Metrics.h"
#include "reporting/MetricsFile.h"

#include "platform/TcpTableSource.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace zw;
using reporting::MetricsFigures;

namespace {

MetricsFigures busyFigures() {
    MetricsFigures f;
    f.running = true;
    // The half second is deliberate: the sample check accepts any line that begins with the whole
    // seconds, so the way the fraction is printed is left open.
    f.startTimeSeconds = 1765584000.5;
    f.tick = MetricsFigures::Tick{.sessions = 3,
                                  .openFiles = 7,
                                  .enumerated = true,
                                  .status = platform::ServiceStatus::Ok,
                                  .durationSeconds = 0.0125,
                                  .timestampSeconds = 1765584060.25};
    f.denyDisconnects = 2;
    f.allowDisconnects = 1;
    f.unregisteredProgramAlerts = 4;
    f.interfaceName = QStringLiteral("eth0");
    // This is 2^64 - 1. A double carries 53 significant bits and would round it to
    // 18446744073709551616, so the expected sample ending in 615 shows that the counter is printed
    // as an integer.
    f.receivedBytes = 18446744073709551615ull; // a 64-bit counter near its end stays exact
    f.sentBytes = 1234;
    // The braces set every state to 0. Only two are filled in below, and the test expects
    // time_wait to appear with 0 instead of being dropped.
    std::array<std::uint32_t, reporting::TcpStateCount> states{};
    states[platform::TcpState::Established] = 5;
    states[platform::TcpState::Listening] = 2;
    f.tcpStates = states;
    f.udpSockets = 9;
    f.endedConnections = {12, 34};
    return f;
}

// The samples of a text: every line that is not a comment.
QStringList samples(const QByteArray& text) {
    QStringList out;
    // A text that ends in a newline gives one empty last piece when split; the isEmpty test drops
    // it.
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            out << QString::fromUtf8(line);
    return out;
}

// promtool's verdict on a text; nullopt when promtool is not installed.
std::optional<std::pair<int, QString>> promtoolCheck(const QByteArray& text) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return std::nullopt;
    // promtool reads the metrics from standard input until it ends. Closing the write channel
    // gives it that end; without it the process would keep waiting and the 20 second limit would
    // run out. Both output streams are joined, so a caller can ask for complete silence.
    QProcess p;
    p.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    p.write(text);
    p.closeWriteChannel();
    p.waitForFinished(20000);
    return std::pair{p.exitCode(),
                     QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

} // namespace

TEST(MetricsText, FiguresBecomeSamplesWithHelpAndType) {
    const QByteArray text = reporting::metricsText(busyFigures());
    const QStringList s = samples(text);
    for (const char* expected : {
             "zelkwatch_watch_running 1",
             "zelkwatch_watch_start_time_seconds 1765584000",
             "zelkwatch_share_sessions 3",
             "zelkwatch_share_open_files 7",
             "zelkwatch_share_enumeration_status{status=\"ok\"} 1",
             "zelkwatch_share_enumeration_status{status=\"failed\"} 0",
             "zelkwatch_tick_duration_seconds 0.0125",
             "zelkwatch_disconnects_total{list=\"deny\"} 2",
             "zelkwatch_disconnects_total{list=\"allow\"} 1",
             "zelkwatch_unregistered_program_alerts_total 4",
             "zelkwatch_interface_receive_bytes_total{interface=\"eth0\"} 18446744073709551615",
             "zelkwatch_interface_transmit_bytes_total{interface=\"eth0\"} 1234",
             "zelkwatch_tcp_connections{state=\"established\"} 5",
             "zelkwatch_tcp_connections{state=\"listen\"} 2",
             "zelkwatch_tcp_connections{state=\"time_wait\"} 0",
             "zelkwatch_udp_sockets 9",
             "zelkwatch_connections_ended_total{protocol=\"tcp\"} 12",
             "zelkwatch_connections_ended_total{protocol=\"udp\"} 34",
         }) {
        const QString want = QString::fromUtf8(expected);
        // Lines must match in full, so that "3" cannot pass for "30". The start time is the one
        // exception and matches by its beginning: 1765584000 also accepts 1765584000.5.
        const bool found = std::any_of(s.begin(), s.end(), [&](const QString& line) {
            return line == want || (want.startsWith(QStringLiteral("zelkwatch_watch_start")) &&
                                    line.startsWith(want));
        });
        EXPECT_TRUE(found) << expected << "\n" << text.toStdString();
    }
    // Every family has its HELP and TYPE, once.
    for (const char* family :
         {"zelkwatch_share_sessions", "zelkwatch_disconnects_total", "zelkwatch_tcp_connections",
          "zelkwatch_udp_sockets", "zelkwatch_connections_ended_total"}) {
        // The space after the name keeps a longer family name with the same beginning from being
        // counted. Exactly one HELP and one TYPE is required even for families with several
        // labelled samples.
        EXPECT_EQ(text.count(QByteArray("# HELP ") + family + ' '), 1) << family;
        EXPECT_EQ(text.count(QByteArray("# TYPE ") + family + ' '), 1) << family;
    }
    EXPECT_TRUE(text.contains("# TYPE zelkwatch_disconnects_total counter\n"));
    EXPECT_TRUE(text.contains("# TYPE zelkwatch_share_sessions gauge\n"));
    // The text format wants a line feed after the last line too.
    EXPECT_TRUE(text.endsWith('\n'));
}

// Counters and the running flag are present from the start, with 0, while gauges without a reading
// are missing altogether, so a reader can tell "none" from "not known". The strings are searched
// as plain substrings: the prefix zelkwatch_interface_ rules out the receive and the transmit
// family at once.
TEST(MetricsText, WhatIsNotKnownIsLeftOut) {
    struct Case {
        const char* name;
        MetricsFigures figures;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    MetricsFigures notEnumerated;
    // Here a tick exists but nothing was enumerated, so the status family is written with no
    // status at 1. In the denied case below, the status that applies gets the 1 and ok stays at 0.
    notEnumerated.tick = MetricsFigures::Tick{.enumerated = false};
    MetricsFigures denied;
    denied.tick =
        MetricsFigures::Tick{.enumerated = true, .status = platform::ServiceStatus::NotAllowed};
    const std::vector<Case> cases = {
        {"before the first tick",
         MetricsFigures{},
         {"zelkwatch_watch_running 0", "zelkwatch_disconnects_total{list=\"deny\"} 0",
          "zelkwatch_connections_ended_total{protocol=\"udp\"} 0"},
         {"zelkwatch_share_sessions", "zelkwatch_interface_", "zelkwatch_tcp_connections",
          "zelkwatch_udp_sockets"}},
        {"no server features",
         notEnumerated,
         {"zelkwatch_share_enumeration_status{status=\"ok\"} 0",
          "zelkwatch_share_enumeration_status{status=\"not_available\"} 0"},
         {}},
        {"not allowed to enumerate",
         denied,
         {"zelkwatch_share_enumeration_status{status=\"not_allowed\"} 1",
          "zelkwatch_share_enumeration_status{status=\"ok\"} 0"},
         {}},
    };
    for (const Case& c : cases) {
        const QByteArray text = reporting::metricsText(c.figures);
        for (const char* p : c.present)
            EXPECT_TRUE(text.contains(p)) << c.name << ": " << p << "\n" << text.toStdString();
        for (const char* a : c.absent)
            EXPECT_FALSE(text.contains(a)) << c.name << ": " << a;
    }
}

TEST(MetricsText, LabelValuesAreEscaped) {
    // Read without the C++ escapes, the input is a, quote, b, backslash, c, line feed, d. The
    // quote and the backslash each gain a backslash, and the line feed becomes the two characters
    // \n, so a label value cannot break its line.
    EXPECT_EQ(reporting::escapeLabelValue(QStringLiteral("a\"b\\c\nd")),
              QByteArray("a\\\"b\\\\c\\nd"));
    EXPECT_EQ(reporting::escapeLabelValue(QStringLiteral("網")), QStringLiteral("網").toUtf8());
}

TEST(MetricsText, PromtoolAcceptsTheText) {
    MetricsFigures odd = busyFigures();
    // A name with a quote and a backslash in it reaches promtool through metricsText, which proves
    // that the escaping is applied there and not just available as a function.
    odd.interfaceName = QStringLiteral("we\"ird\\if");
    for (const MetricsFigures& f : {MetricsFigures{}, busyFigures(), odd}) {
        // Exit code 0 alone is not enough: the output must be empty as well, so a mere remark from
        // promtool also fails the test.
        const auto verdict = promtoolCheck(reporting::metricsText(f));
        if (!verdict)
            GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
        EXPECT_EQ(verdict->first, 0) << verdict->second.toStdString();
        EXPECT_TRUE(verdict->second.trimmed().isEmpty()) << verdict->second.toStdString();
    }
}

// The second write must replace the first, not append to it. Hidden files are listed too, because
// a temporary file left behind could have a name starting with a dot.
TEST(MetricsFile, ReplacesTheFileWholeAndReadableByAll) {
    test::TempDir dir;
    reporting::MetricsFile file(dir.path());
    ASSERT_EQ(file.write("a 1\n"), reporting::MetricsFile::Result::Written);
    ASSERT_EQ(file.write("a 2\n"), reporting::MetricsFile::Result::Written);
    EXPECT_EQ(dir.read(QStringLiteral("zelkwatch.prom")), QByteArray("a 2\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("zelkwatch.prom")});
    struct stat st{};
    ASSERT_EQ(stat(QFile::encodeName(file.path()).constData(), &st), 0);
    // The mask removes the file type bits from st_mode. What remains must let accounts other than
    // the writer's read the file.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A folder that does not exist has a result of its own, NoFolder, apart from the Failed that
    // the refused folders give below.
    reporting::MetricsFile missing(dir.file(QStringLiteral("no/such")));
    EXPECT_EQ(missing.write("a 1\n"), reporting::MetricsFile::Result::NoFolder);
}

TEST(MetricsFile, EntriesPlantedAtTheOldTemporaryNameAreNeitherOpenedNorWritten) {
    if (!test::isRoot())
        GTEST_SKIP() << "needs root to plant another user's file";
    test::TempDir dir, outside;
    outside.write(QStringLiteral("target"), "untouched\n");
    // The POSIX calls below take bytes in the file system's encoding, hence encodeName. The
    // lambdas in cases hold planted and target by reference, so both must live as long as the
    // loop.
    const QByteArray planted = QFile::encodeName(dir.file(QStringLiteral(".zelkwatch.prom.tmp")));
    const QByteArray target = QFile::encodeName(outside.file(QStringLiteral("target")));
    struct Case {
        const char* what;
        std::function<bool()> plant;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [&] { return ::mkfifo(planted.constData(), 0666) == 0; }},
        {"a link to a file elsewhere",
         [&] { return ::symlink(target.constData(), planted.constData()) == 0; }},
        {"another user's file",
         [&] {
             // The file is written first and given away afterwards; chown to a foreign owner is
             // the step that needs root.
             dir.write(QStringLiteral(".zelkwatch.prom.tmp"), "theirs\n");
             return ::chown(planted.constData(), 65534, 65534) == 0;
         }},
    };
    // Each round removes the entry of the round before; in the first there is none, and the result
    // of unlink is ignored. zelkwatch.prom stays from round to round, so the folder must end with
    // exactly two entries: that file and the planted one.
    for (const Case& c : cases) {
        ::unlink(planted.constData());
        ASSERT_TRUE(c.plant()) << c.what;
        reporting::MetricsFile file(dir.path());
        EXPECT_EQ(file.write("a 1\n"), reporting::MetricsFile::Result::Written) << c.what;
        EXPECT_EQ(dir.read(QStringLiteral("zelkwatch.prom")), QByteArray("a 1\n")) << c.what;
        EXPECT_EQ(outside.read(QStringLiteral("target")), QByteArray("untouched\n")) << c.what;
        struct stat st{};
        // lstat looks at the entry itself, where stat would follow the link to its target. Success
        // here also shows that the planted entry was not removed or renamed.
        ASSERT_EQ(::lstat(planted.constData(), &st), 0) << c.what;
        // Only the regular file is read back. Opening the FIFO for reading would block, since
        // nobody writes to it, and the link's target has already been checked through outside.
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(dir.read(QStringLiteral(".zelkwatch.prom.tmp")), QByteArray("theirs\n"));
        }
        // Nothing else is left behind.
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .size(),
            2)
            << c.what;
    }
}

TEST(MetricsFile, AsRootAFolderOthersMayWriteOrALinkIsRefused) {
    if (!test::isRoot())
        GTEST_SKIP() << "the folder's owner matters only to root";
    test::TempDir dir;
    const QString shared = dir.file(QStringLiteral("shared"));
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(shared));
    // The mode that mkpath gives depends on the umask, so the folder is opened to all writers
    // explicitly.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    // The link leads to dir itself, so a write that followed it would leave zelkwatch.prom there.
    // The last check looks for exactly that.
    ASSERT_TRUE(QFile::link(dir.path(), link));
    for (const QString& folder : {shared, link}) {
        reporting::MetricsFile file(folder);
        EXPECT_EQ(file.write("a 1\n"), reporting::MetricsFile::Result::Failed)
            << folder.toStdString();
    }
    EXPECT_TRUE(QDir(shared).isEmpty());
    EXPECT_FALSE(dir.exists(QStringLiteral("zelkwatch.prom")));
}
