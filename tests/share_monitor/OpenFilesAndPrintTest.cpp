/*
 * Checks how open files and sessions are reported, in the log and on the command line. A hand-made
 * snapshot goes to OpenFileMonitor, which filters it or logs it through a RecordingHost.
 * printShareStatus asks a fake server itself and writes tab-separated lines to one stream, errors
 * to another, and a status code as its result. Both paths must escape control characters, so that
 * one record stays one line.
 */
#include "RecordingHost.h"

#include "platform/fake/FakeNameResolver.h"
#include "platform/fake/FakeServerService.h"
#include "share_monitor/OpenFileMonitor.h"
#include "share_monitor/SharePrint.h"

#include <gtest/gtest.h>

using namespace zw;
using namespace zw::share_monitor;
using platform::ServiceStatus;

namespace {

// The status comes first and the open files last. The two members between them, the third of which
// holds the sessions, stay empty.
platform::ServerSnapshot files(std::vector<platform::ServerOpenFile> f,
                               ServiceStatus s = ServiceStatus::Ok) {
    return {s, {}, {}, std::move(f)};
}

} // namespace

TEST(OpenFiles, OneLinePerOpenFileEveryTick) {
    test::RecordingHost host;
    const auto snap = files({{QStringLiteral("/srv/share/a.txt"), QStringLiteral("alice")},
                             {QStringLiteral("/srv/share/b c.doc"), QStringLiteral("bob")}});
    // The same snapshot is logged in full on each tick: nothing remembers what an earlier tick
    // showed. The overflow check comes last, when the new lines are already in the log.
    for (int tick = 0; tick < 3; ++tick) {
        host.clearRecords();
        OpenFileMonitor::ShowOpenFiles(&snap, host);
        EXPECT_EQ(host.log,
                  (QStringList{QStringLiteral("  使用中のﾌｧｲﾙ : /srv/share/a.txt USER : alice"),
                               QStringLiteral("  使用中のﾌｧｲﾙ : /srv/share/b c.doc USER : bob")}));
        EXPECT_EQ(host.trace.last(), QStringLiteral("overflow"));
    }
}

TEST(OpenFiles, NothingListedButTheLogLimitStillApplies) {
    test::RecordingHost host;
    const platform::ServerSnapshot none = files({});
    // The failed snapshot still carries a file, to prove that the status decides and not the
    // contents.
    const platform::ServerSnapshot failed =
        files({{QStringLiteral("/x"), QStringLiteral("y")}}, ServiceStatus::TimedOut);
    // The cast gives the null pointer the type of the other two; without it the braced list has no
    // common element type and does not compile.
    for (const platform::ServerSnapshot* s :
         {&none, &failed, static_cast<const platform::ServerSnapshot*>(nullptr)}) {
        host.clearRecords();
        OpenFileMonitor::ShowOpenFiles(s, host);
        EXPECT_TRUE(host.log.isEmpty());
        EXPECT_EQ(host.overflowChecks, 1);
    }
}

TEST(OpenFiles, FiltersAndLongOrHostileTexts) {
    const QString longPath =
        QStringLiteral("/srv/share/") + QString(600, QChar(0x3042)) + QStringLiteral(".txt");
    const QString hostile = QStringLiteral("/srv/share/a;b`c`$(d)\n\"e\".txt");
    const auto snap = files({{longPath, QStringLiteral("alice")},
                             {hostile, QStringLiteral("bob")},
                             {QStringLiteral("/other/x"), QStringLiteral("alice")}});
    // Starts at -1, so that the checks of 1 and 0 below prove that the call has set it.
    int count = -1;
    std::vector<OpenFileRec> out;
    // Both filters must hold: bob's file fails the user, /other/x fails the path prefix, and only
    // the long path is left.
    EXPECT_EQ(OpenFileMonitor::EnumOpenFiles(snap, QStringLiteral("/srv/"), QStringLiteral("alice"),
                                             count, out),
              ServiceStatus::Ok);
    ASSERT_EQ(count, 1);
    // Long texts are kept whole.
    EXPECT_EQ(out[0].path, longPath);
    EXPECT_EQ(out[0].id, 0u);
    // A failure is returned as its own status, with the count set to 0 and not left at the 1 of
    // the call before.
    EXPECT_EQ(
        OpenFileMonitor::EnumOpenFiles(files({}, ServiceStatus::NotAllowed), {}, {}, count, out),
        ServiceStatus::NotAllowed);
    EXPECT_EQ(count, 0);

    test::RecordingHost host;
    OpenFileMonitor::ShowOpenFiles(&snap, host);
    ASSERT_EQ(host.log.size(), 3);
    // 13 is the 8 characters of " USER : " plus the 5 of "alice".
    EXPECT_EQ(host.log[0].size(),
              QStringLiteral("  使用中のﾌｧｲﾙ : ").size() + longPath.size() + 13);
    EXPECT_EQ(host.log[1],
              QStringLiteral("  使用中のﾌｧｲﾙ : /srv/share/a;b`c`$(d)\\x0A\"e\".txt USER : bob"));
}

TEST(SharePrint, SessionsAndFilesAsTabSeparatedLines) {
    platform::FakeServerService server;
    platform::FakeNameResolver resolver;
    resolver.addReverse({192, 168, 1, 5}, QStringLiteral("pc5.lan"));
    server.setSessions(
        {{QStringLiteral("192.168.1.5"), QStringLiteral("alice"), QStringLiteral("SMB3_11")},
         {QStringLiteral("PC02"), QString(), QStringLiteral("NT1")},
         {QStringLiteral("pc\t03"), QStringLiteral("bob\nx"), QStringLiteral("NT1")}},
        {{QStringLiteral("/srv/a b.txt"), QStringLiteral("alice")}});
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(printShareStatus(QStringLiteral("sessions"), server, &resolver, o, e), 0);
    // The columns are computer, host name, address, user and protocol. PC02 is left out because it
    // has no user. A computer that cannot be resolved repeats its own text as name and address,
    // and a tab inside it becomes \x09, so the number of columns holds.
    EXPECT_EQ(out, QStringLiteral("192.168.1.5\tpc5.lan\t192.168.1.5\talice\tSMB3_11\n"
                                  "pc\\x0903\tpc\\x0903\tpc\\x0903\tbob\\x0Ax\tNT1\n"));
    EXPECT_TRUE(err.isEmpty());
    out.clear();
    EXPECT_EQ(printShareStatus(QStringLiteral("files"), server, &resolver, o, e), 0);
    EXPECT_EQ(out, QStringLiteral("/srv/a b.txt\talice\n"));
    // One enumeration for each of the two printouts.
    EXPECT_EQ(server.enumerations(), 2);
}

TEST(SharePrint, AFailureIsOneLineAndANonZeroStatus) {
    platform::FakeServerService server;
    server.setFailure(ServiceStatus::NotAllowed);
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(printShareStatus(QStringLiteral("files"), server, nullptr, o, e), 1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("root"))) << err.toStdString();
    err.clear();
    // The fake server still fails here, yet the status is 2 and not 1: an unknown word is reported
    // ahead of the server's failure.
    EXPECT_EQ(printShareStatus(QStringLiteral("users"), server, nullptr, o, e), 2);
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1);
}
