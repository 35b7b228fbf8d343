/*
 * Tests the logic of the network tools against fake platform services, so no real network is
 * asked. Helpers run a survey or a port check on a pool thread and collect its results through a
 * QFuture, in the order they were reported. The tests then compare results and status texts, and
 * also the calls the fakes recorded, which show what was asked, how often and in which order. Two
 * tests cancel a run from inside a fake's callback or while that callback is held, so that the
 * moment of cancelling is fixed.
 */
#include "platform/fake/FakeLanBrowser.h"
#include "platform/fake/FakeMessageSender.h"
#include "platform/fake/FakeNameResolver.h"
#include "platform/fake/FakeNeighbourTable.h"
#include "platform/fake/FakePortProbe.h"
#include "tools/LanSurvey.h"
#include "tools/MessageSend.h"
#include "tools/PortCheck.h"
#include "tools/modMAC.h"

#include <QFuture>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace zw;
using namespace zw::tools;
using platform::IPv4Bytes;

namespace {

QStringList surveyLines(const LanSurvey& survey) {
    // The survey is captured by reference. Waiting below keeps that valid even for a temporary
    // passed by the caller, which lives until the end of the calling expression.
    QFuture<QString> f = QtConcurrent::run([&survey](QPromise<QString>& p) { survey.run(p); });
    f.waitForFinished();
    return f.results();
}

// Keeps the listening mark of each port, where checkPorts() reduces the results to port numbers.
// The probe is captured by reference and must outlive the run, which the wait ensures.
std::vector<PortUse> checkPortUses(platform::PortProbe& probe,
                                   std::uint16_t first = PortCheck::First,
                                   std::uint16_t last = PortCheck::Last) {
    QFuture<PortUse> f = QtConcurrent::run(
        [&probe, first, last](QPromise<PortUse>& p) { PortCheck::run(p, probe, first, last); });
    f.waitForFinished();
    const QList<PortUse> r = f.results();
    return {r.begin(), r.end()};
}

std::vector<std::uint16_t> checkPorts(platform::PortProbe& probe,
                                      std::uint16_t first = PortCheck::First,
                                      std::uint16_t last = PortCheck::Last) {
    std::vector<std::uint16_t> ports;
    for (const PortUse& use : checkPortUses(probe, first, last))
        ports.push_back(use.port);
    return ports;
}

} // namespace

// Colons stand between bytes only, so one byte has none and an empty array gives an empty text.
TEST(MacText, BytesAsUpperCaseHexPairs) {
    EXPECT_EQ(macText(QByteArray::fromHex("001b44113ab7")), QStringLiteral("00:1B:44:11:3A:B7"));
    EXPECT_EQ(macText(QByteArray::fromHex("000a959d6816")), QStringLiteral("00:0A:95:9D:68:16"));
    EXPECT_EQ(macText(QByteArray::fromHex("ff")), QStringLiteral("FF"));
    EXPECT_EQ(macText({}), QString());
}

// Separates three outcomes: a MAC text, a failure after the table was asked, and a failure or
// empty text without asking. An entry whose first four bytes are zero counts as a failure even
// when later bytes are set, as 00000000aabb shows. An empty address gives an empty text, not the
// failure text.
TEST(GetMacText, AnswersFailuresAndTheEmptyAddress) {
    platform::FakeNeighbourTable table;
    table.set({192, 168, 1, 20}, QByteArray::fromHex("001b44113ab7"));
    table.set({192, 168, 1, 21}, QByteArray::fromHex("00000000aabb")); // first four bytes zero
    table.set({127, 0, 0, 1}, QByteArray(6, '\0'));                    // loopback
    table.set({192, 168, 1, 22}, QByteArray::fromHex("0000"));         // short and zero
    struct Case {
        const char* address;
        QString expected;
        bool asked;
    };
    const Case cases[] = {
        {"192.168.1.20", QStringLiteral("00:1B:44:11:3A:B7"), true},
        {"192.168.1.99", SendArpFailed, true}, // nobody answers
        {"192.168.1.21", SendArpFailed, true},
        {"192.168.1.22", SendArpFailed, true},
        {"127.0.0.1", SendArpFailed, true},
        {"0.0.0.0", SendArpFailed, false},
        {"PC01", SendArpFailed, false},
        {"", QString(), false},
    };
    for (const Case& c : cases) {
        const auto before = table.queries().size();
        EXPECT_EQ(GetMacText(QString::fromLatin1(c.address), table, 250), c.expected) << c.address;
        EXPECT_EQ(table.queries().size() - before, c.asked ? 1u : 0u) << c.address;
    }
    // The wait passed to GetMacText() must reach the table unchanged.
    EXPECT_EQ(table.queries().front().waitMs, 250);
}

// Each test gets fresh fakes, so what a test does not set stays unknown to the survey.
class LanSurveyTest : public ::testing::Test {
protected:
    platform::FakeLanBrowser browser;
    platform::FakeNameResolver resolver;
    platform::FakeNeighbourTable neighbours;
};

// Fixes the line format: the provider, each workgroup in brackets, then name, address and MAC
// separated by commas. resultText() ends every line with CR LF, the last one too.
TEST_F(LanSurveyTest, OneWorkgroupWithTwoMachinesGivesFourLines) {
    browser.setWorkgroups({QStringLiteral("WORKGROUP")});
    browser.setMachines(QStringLiteral("WORKGROUP"),
                        {QStringLiteral("PC01"), QStringLiteral("PC02")});
    resolver.addForward(QStringLiteral("PC01"), {192, 168, 1, 20});
    resolver.addForward(QStringLiteral("PC02"), {192, 168, 1, 21});
    neighbours.set({192, 168, 1, 20}, QByteArray::fromHex("001b44113ab7"));
    neighbours.set({192, 168, 1, 21}, QByteArray::fromHex("000a959d6816"));
    const QStringList lines = surveyLines(LanSurvey(&browser, &resolver, &neighbours));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Microsoft Windows Network"),
                                  QStringLiteral("【WORKGROUP】"),
                                  QStringLiteral("PC01,192.168.1.20,00:1B:44:11:3A:B7"),
                                  QStringLiteral("PC02,192.168.1.21,00:0A:95:9D:68:16")}));
    EXPECT_EQ(LanSurvey::resultText(lines),
              QStringLiteral("Microsoft Windows Network\r\n【WORKGROUP】\r\n"
                             "PC01,192.168.1.20,00:1B:44:11:3A:B7\r\n"
                             "PC02,192.168.1.21,00:0A:95:9D:68:16\r\n"));
    // The resolver found both names, so no NetBIOS query went out.
    EXPECT_FALSE(browser.calls().join(QLatin1Char('|')).contains(QStringLiteral("netbios")));
}

// Each machine takes a different path. DNSPC is found by the resolver, NBPC by the NetBIOS query
// alone, GONE by neither, and SILENT has an address but no MAC. The workgroup EMPTY still gets its
// heading.
TEST_F(LanSurveyTest, AddressesFromTheResolverThenANameQueryElseEmpty) {
    browser.setWorkgroups({QStringLiteral("HOME"), QStringLiteral("EMPTY")});
    browser.setMachines(QStringLiteral("HOME"), {QStringLiteral("DNSPC"), QStringLiteral("NBPC"),
                                                 QStringLiteral("GONE"), QStringLiteral("SILENT")});
    resolver.addForward(QStringLiteral("DNSPC"), {10, 0, 0, 5});
    browser.addNetbiosName(QStringLiteral("DNSPC"), {10, 0, 0, 99}); // never asked
    browser.addNetbiosName(QStringLiteral("NBPC"), {10, 0, 0, 6});
    browser.addNetbiosName(QStringLiteral("SILENT"), {10, 0, 0, 7});
    neighbours.set({10, 0, 0, 5}, QByteArray::fromHex("0a0b0c0d0e0f"));
    neighbours.set({10, 0, 0, 6}, QByteArray::fromHex("112233445566"));
    const QStringList lines = surveyLines(LanSurvey(&browser, &resolver, &neighbours));
    EXPECT_EQ(
        lines,
        (QStringList{QStringLiteral("Microsoft Windows Network"), QStringLiteral("【HOME】"),
                     QStringLiteral("DNSPC,10.0.0.5,0A:0B:0C:0D:0E:0F"),
                     QStringLiteral("NBPC,10.0.0.6,11:22:33:44:55:66"), QStringLiteral("GONE,,"),
                     QStringLiteral("SILENT,10.0.0.7,(SendARP call failed)"),
                     QStringLiteral("【EMPTY】")}));
    // The full call list also fixes the order: the machines of HOME are resolved before EMPTY is
    // asked for its own, and DNSPC has no netbios entry.
    EXPECT_EQ(browser.calls(),
              (QStringList{QStringLiteral("workgroups"), QStringLiteral("machines HOME"),
                           QStringLiteral("netbios NBPC"), QStringLiteral("netbios GONE"),
                           QStringLiteral("netbios SILENT"), QStringLiteral("machines EMPTY")}));
    // A name that resolved nowhere gets no MAC look-up at all.
    EXPECT_EQ(neighbours.queries().size(), 3u);
}

// Three cases share the test: fakes with nothing set, null services, and more workgroups than the
// survey lists. The first two give the provider line alone.
TEST_F(LanSurveyTest, NoBrowserAnswerLeavesTheProviderLineAndAtMostAHundredDomains) {
    EXPECT_EQ(surveyLines(LanSurvey(&browser, &resolver, &neighbours)),
              QStringList{LanSurvey::Provider});
    EXPECT_EQ(surveyLines(LanSurvey(nullptr, nullptr, nullptr)), QStringList{LanSurvey::Provider});

    QStringList many;
    for (int i = 0; i < 130; ++i)
        many << QStringLiteral("WG%1").arg(i);
    browser.setWorkgroups(many);
    const QStringList lines = surveyLines(LanSurvey(&browser, &resolver, &neighbours));
    // 130 workgroups without machines give one heading each, cut off at 100. With the provider
    // line that makes 101 lines, and the last heading is number 99 because the names count from 0.
    ASSERT_EQ(lines.size(), 1 + 100);
    EXPECT_EQ(lines.last(), QStringLiteral("【WG99】"));
}

// Holds the survey thread inside the query for PC3, cancels meanwhile, then lets it go on. No name
// is in the resolver, so each machine costs one NetBIOS query.
TEST_F(LanSurveyTest, ACancelledSurveyStopsBetweenMachines) {
    browser.setWorkgroups({QStringLiteral("WORKGROUP")});
    QStringList machines;
    for (int i = 0; i < 50; ++i)
        machines << QStringLiteral("PC%1").arg(i);
    browser.setMachines(QStringLiteral("WORKGROUP"), machines);
    // Both start at zero: reached tells the test that the survey is at PC3, and release keeps the
    // survey there until the cancel is done. Without them the survey could finish first.
    QSemaphore reached, release;
    browser.setOnCall([&](const QString& call, const QString& arg) {
        if (call == QLatin1String("netbios") && arg == QLatin1String("PC3")) {
            reached.release();
            release.acquire();
        }
    });
    const LanSurvey survey(&browser, &resolver, &neighbours);
    QFuture<QString> f = QtConcurrent::run([&survey](QPromise<QString>& p) { survey.run(p); });
    ASSERT_TRUE(reached.tryAcquire(1, 5000));
    f.cancel();
    release.release();
    f.waitForFinished();
    // Two calls list the workgroups and machines, and PC0 to PC3 add four, which makes six. The
    // limit of seven allows one more machine; an uncancelled run would make 52 calls.
    EXPECT_LE(browser.calls().size(), 2 + 5);
}

// The ports are set out of order to show that the result follows the port numbers. Port 65535 also
// checks the end of the walk, since a 16-bit counter compared with <= would never get past it.
TEST(PortCheck, PortsInUseInIncreasingOrder) {
    platform::FakePortProbe probe;
    probe.setInUse({445, 135, 65535, 1});
    EXPECT_EQ(checkPorts(probe), (std::vector<std::uint16_t>{1, 135, 445, 65535}));
    EXPECT_EQ(probe.probes(), 65535);
    // Root could try every port; the table is still read once, for the listening marks.
    EXPECT_EQ(probe.tableReads(), 1);
}

TEST(PortCheck, ListenersAreMarkedAndTheRangeIsTheBoxes) {
    platform::FakePortProbe probe;
    probe.setInUse({22, 445, 40000, 40001});
    probe.setListening(std::vector<std::uint16_t>{445, 22});
    // Both limits belong to the range: 40000 is reported and 40001, also in use, is not. Port
    // 40000 is in use without a listener, so its mark is false.
    EXPECT_EQ(checkPortUses(probe, 1, 40000),
              (std::vector<PortUse>{{22, true}, {445, true}, {40000, false}}));
    EXPECT_EQ(probe.probes(), 40000);
    EXPECT_EQ(PortCheck::portLine({445, true}), QStringLiteral("445 待受"));
    EXPECT_EQ(PortCheck::portLine({40000, false}), QStringLiteral("40000"));

    struct Case {
        const char *first, *last;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> expected;
    };
    // Spaces around a number are accepted and a range of one port is valid. Port 0, 65536, a
    // reversed pair, an empty box and text that is no port number are refused.
    const Case cases[] = {
        {"1", "65535", std::pair<std::uint16_t, std::uint16_t>{1, 65535}},
        {" 80 ", "80", std::pair<std::uint16_t, std::uint16_t>{80, 80}},
        {"0", "10", std::nullopt},
        {"1", "65536", std::nullopt},
        {"100", "99", std::nullopt},
        {"", "10", std::nullopt},
        {"a", "10", std::nullopt},
        {"-1", "10", std::nullopt},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(PortCheck::range(QLatin1String(c.first), QLatin1String(c.last), &why), c.expected)
            << c.first << " " << c.last;
        // The reason is filled exactly when the range is refused.
        EXPECT_EQ(why.isEmpty(), c.expected.has_value()) << c.first << " " << c.last;
    }
}

// Below 1024 the fake refuses to try a port, so the listener table decides there; from 1024 on the
// probe's own answer counts. Port 135 is in use in each case but is reported only when the table
// lists it.
TEST(PortCheck, PortsWithoutTheRightToListenAreJudgedByTheListenerTable) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint16_t>> table;
        std::vector<std::uint16_t> expected;
    };
    const Case cases[] = {
        // The table also lists 50000; the probe itself answers for ports it may try.
        {"table", std::vector<std::uint16_t>{22, 135, 50000}, {22, 135, 3000}},
        {"no listener below 1024", std::vector<std::uint16_t>{}, {3000}},
        {"unreadable table", std::nullopt, {3000}},
    };
    for (const Case& c : cases) {
        platform::FakePortProbe probe;
        probe.setNotAllowedBelow(1024);
        probe.setInUse({135, 3000});
        probe.setListening(c.table);
        EXPECT_EQ(checkPorts(probe), c.expected) << c.name;
        EXPECT_EQ(probe.tableReads(), 1) << c.name; // once per run, not once per port
    }
}

TEST(PortCheck, ProgressFollowsTheProbedPortAndACancelStopsTheRun) {
    platform::FakePortProbe probe;
    // The future exists before the run starts, so the probe of port 100 can cancel it.
    QPromise<PortUse> promise;
    QFuture<PortUse> f = promise.future();
    probe.setOnProbe([&](std::uint16_t port) {
        if (port == 100)
            f.cancel();
    });
    promise.start();
    // Runs on the test's own thread, so the callback cancels in the middle of the probe of port
    // 100 without any timing involved. Exactly 100 probes mean that port 101 was never tried.
    PortCheck::run(promise, probe);
    promise.finish();
    EXPECT_EQ(probe.probes(), 100);

    platform::FakePortProbe all;
    QFuture<PortUse> g =
        QtConcurrent::run([&all](QPromise<PortUse>& p) { PortCheck::run(p, all, 10, 20); });
    g.waitForFinished();
    // The progress range is the port range itself, so the progress value is a port number, not a
    // count: 10 to 20, ending at 20.
    EXPECT_EQ(g.progressMinimum(), 10);
    EXPECT_EQ(g.progressMaximum(), 20);
    EXPECT_EQ(g.progressValue(), 20);
}

// Seconds appear with as many decimals as they need: 183.41 keeps two, and 14.3 gets no trailing
// zero.
TEST(PortCheck, StatusTexts) {
    EXPECT_EQ(PortCheck::StartedText, QStringLiteral("開始しました。"));
    EXPECT_EQ(PortCheck::progressText(80), QStringLiteral("ﾎﾟｰﾄﾁｪｯｸ中です。80"));
    EXPECT_EQ(PortCheck::doneText(183.41), QStringLiteral("完了しました。183.41 秒"));
    EXPECT_EQ(PortCheck::doneText(14.3), QStringLiteral("完了しました。14.3 秒"));
}

// The start is rounded to a whole second, the end is not, and the result has two decimals at most.
// So 10.6 to 25.3 is 25.3 - 11 = 14.3, and 100.0 to 100.804 gives 0.8.
TEST(PortCheck, ElapsedTimeFromARoundedStart) {
    struct Case {
        double t0, t1, expected;
        const char* text;
    };
    const Case cases[] = {
        {10.6, 25.3, 14.3, "14.3"},                           // the start counts as 11
        {10.4, 25.3, 15.3, "15.3"},                           // and this one as 10
        {100.0, 100.804, 0.8, "0.8"},                         // two decimals at most
        {7.0, 9.0, 2.0, "2"},         {20.2, 20.0, 0.0, "0"}, // a start rounded down past the end
        {20.6, 20.8, 0.2, "0.2"}, // and up past it: the difference counts either way
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PortCheck::elapsedSeconds(c.t0, c.t1), c.expected) << c.t0 << " " << c.t1;
        EXPECT_EQ(PortCheck::secondsText(PortCheck::elapsedSeconds(c.t0, c.t1)),
                  QLatin1String(c.text));
    }
    const QDate day(2024, 5, 1);
    EXPECT_DOUBLE_EQ(PortCheck::elapsedSeconds(QDateTime(day, QTime(0, 0, 10, 600)),
                                               QDateTime(day, QTime(0, 0, 25, 300))),
                     14.3);
    // Over midnight the end is counted from the start day's midnight.
    EXPECT_DOUBLE_EQ(PortCheck::elapsedSeconds(QDateTime(day, QTime(23, 59, 59)),
                                               QDateTime(day.addDays(1), QTime(0, 0, 1, 250))),
                     2.25);
}

// Maps each result of the sender to a status number and that number to the text shown. One fake
// serves all cases, so its message list keeps growing and is checked by its length.
TEST(MessageSend, StatusesAndTheirMessageBoxes) {
    platform::FakeMessageSender server;
    struct Case {
        platform::MessageResult result;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {platform::MessageResult::Sent, 0, "送信が成功しました。"},
        {platform::MessageResult::RecipientNotFound, 2273,
         "PC名もしくはIPアドレスを確認してください。"},
        {platform::MessageResult::Failed, MessageSend::NetworkError, "送信に失敗しました。"},
        // A failure whose reason is known names it after the failure text.
        {platform::MessageResult::Refused, MessageSend::ConnectionRefused,
         "送信に失敗しました。（接続が拒否されました）"},
        {platform::MessageResult::Unreachable, MessageSend::HostUnreachable,
         "送信に失敗しました。（相手に届きません）"},
        {platform::MessageResult::TimedOut, MessageSend::TimedOut,
         "送信に失敗しました。（時間切れです）"},
        {platform::MessageResult::Unavailable, MessageSend::NotSupported,
         "送信に失敗しました。（このシステムでは使えません）"},
    };
    for (const Case& c : cases) {
        server.messageResult = c.result;
        const int status = MessageSend::NetMessageBufferSend(
            server, QStringLiteral("PC01"), QStringLiteral("ME"), QStringLiteral("abc"));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(MessageSend::resultText(status), QString::fromUtf8(c.text));
    }
    // The general failure needs a number apart from success and from 2273, or resultText() could
    // not tell them apart.
    EXPECT_NE(MessageSend::NetworkError, 0);
    EXPECT_NE(MessageSend::NetworkError, 2273);
    // The fake records a message whatever result it returns, so the failed sends are counted too:
    // seven cases, seven messages.
    ASSERT_EQ(server.messages().size(), std::size(cases));
    EXPECT_EQ(server.messages().back().recipient, QStringLiteral("PC01"));
    EXPECT_EQ(server.messages().back().sender, QStringLiteral("ME"));
    EXPECT_EQ(server.messages().back().text, QStringLiteral("abc"));

    // Empty texts go to the service unchanged; a recipient that reads as an option does not.
    server.messageResult = platform::MessageResult::Sent;
    EXPECT_EQ(MessageSend::NetMessageBufferSend(server, {}, {}, {}), 0);
    EXPECT_EQ(server.messages().size(), std::size(cases) + 1);
    // A recipient that starts with a dash, even a lone one, is answered with 2273, the status of a
    // recipient not found.
    for (const char* option : {"-c", "--message=x", "-"})
        EXPECT_EQ(MessageSend::NetMessageBufferSend(server, QString::fromLatin1(option), {},
                                                    QStringLiteral("x")),
                  2273)
            << option;
    // Still eight, the seven cases and the empty message: the three dash recipients never reached
    // the sender.
    EXPECT_EQ(server.messages().size(), std::size(cases) + 1);
}
