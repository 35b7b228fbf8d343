// Exit while a worker still waits: a message send to a host that never answers.
#include "Commands.h"
#include "ToolsNetns.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <ctime>

using namespace zw;

namespace {

// The whole test process lives in a network namespace of its own; the only host it
// can reach is its peer.
const bool isolated = test::isolateNetwork();

long long monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

} // namespace

TEST(Exit, EndsWithinASecondOfTheConfirmationWhileAMessageSendWaits) {
    if (const auto missing = test::PeerHost::missingPrerequisite({QStringLiteral("smbclient")}))
        GTEST_SKIP() << missing->toStdString();
    ASSERT_TRUE(isolated);
    ASSERT_TRUE(test::loopbackUp());
    test::PeerHost peer(QStringLiteral("exit"));
    QString error;
    ASSERT_TRUE(peer.start("10.216.0.2/24", "02:00:00:00:01:02", "10.216.0.1/24",
                           "02:00:00:00:01:01", &error))
        << error.toStdString();
    // 10.216.0.9 "lives" at the peer's MAC, which is not its address there: every
    // packet to it is dropped without an answer (no reset, no ICMP, no ARP reply).
    ASSERT_TRUE(
        test::runCommand("ip", {"neigh", "replace", "10.216.0.9", "lladdr", "02:00:00:00:01:01",
                                "nud", "permanent", "dev", test::PeerHost::LocalInterface}));

    test::TempDir data, config;
    data.write("setting.ini", "[main]\r\ntime=10\r\nopen=0\r\nstart=0\r\nlogflag=1\r\n");
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("XDG_CONFIG_HOME", config.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZW_EXIT_CHECK), {data.path(), "10.216.0.9"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(20000))
        out += p.readAllStandardOutput();
    const QList<QByteArray> words = out.trimmed().split(' ');
    ASSERT_EQ(words.size(), 3) << out.toStdString();
    ASSERT_EQ(words[0], "confirmed");
    EXPECT_EQ(words[1], "1") << "the message send was still under way";
    const long long confirmedAt = words[2].toLongLong();

    ASSERT_TRUE(p.waitForFinished(15000));
    const long long endedAt = monotonicMs();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_LT(endedAt - confirmedAt, 1000) << "the process waited for the message send";
    // The log was saved before the end.
    const QString log = "logs/" + QDate::currentDate().toString("yyyyMMdd") + "-1.txt";
    EXPECT_TRUE(data.exists(log)) << QDir(data.file("logs")).entryList().join(' ').toStdString();
}
