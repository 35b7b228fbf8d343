#include "ProgramRunner.h"

#include "log/LogEvent.h"
#include "platform/linux/SystemdJournal.h"
#include "reporting/JournalEntry.h"
#include "support/TempDir.h"
#include "support/ToolsNetns.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zw;

namespace {

// The program's watch looks up the names of the connections it lists: run where root can, in
// a network namespace of its own (loopback only, down), so that no test asks the machine's
// network anything.
const bool ownNetwork = zw::test::isolateNetwork();

constexpr const char* JournalSocket = "/run/systemd/journal/socket";

// This process gets a mount namespace of its own with an empty /run, so the journal socket
// there is the test's: nothing reaches the machine's journal, and the program started by the
// test (which inherits the namespace) writes to it too. Done before any thread starts.
std::optional<QString> privateRun() {
    if (geteuid() != 0)
        return QStringLiteral("needs root for a mount namespace");
    if (unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount namespace: %1")
            .arg(QString::fromLocal8Bit(strerror(errno)));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return QStringLiteral("no private /run: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    mkdir("/run/systemd", 0755);
    mkdir("/run/systemd/journal", 0755);
    return std::nullopt;
}
const std::optional<QString> notIsolated = privateRun();

using Fields = std::multimap<QByteArray, QByteArray>;

// One datagram of the journal's native protocol: "NAME=value\n", or for values that may hold
// line breaks "NAME\n" + the value's length (64-bit little endian) + the value + "\n".
std::optional<Fields> parseNative(const QByteArray& d) {
    Fields out;
    qsizetype i = 0;
    while (i < d.size()) {
        const qsizetype nl = d.indexOf('\n', i);
        if (nl < 0)
            return std::nullopt;
        const QByteArray line = d.mid(i, nl - i);
        if (const qsizetype eq = line.indexOf('='); eq > 0) {
            out.emplace(line.left(eq), line.mid(eq + 1));
            i = nl + 1;
            continue;
        }
        if (nl + 1 + 8 > d.size())
            return std::nullopt;
        quint64 length = 0;
        for (int b = 7; b >= 0; --b)
            length = (length << 8) | quint8(d[nl + 1 + b]);
        const qsizetype value = nl + 1 + 8;
        if (qsizetype(length) > d.size() - value - 1 || d[value + qsizetype(length)] != '\n')
            return std::nullopt;
        out.emplace(line, d.mid(value, qsizetype(length)));
        i = value + qsizetype(length) + 1;
    }
    return out;
}

// The test's journal: a datagram socket at the journal's path.
class JournalListener {
public:
    JournalListener() {
        unlink(JournalSocket);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, JournalSocket, sizeof a.sun_path - 1);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~JournalListener() {
        if (fd_ >= 0)
            close(fd_);
        unlink(JournalSocket);
    }
    bool bound() const { return bound_; }
    // The next entry, or nullopt at the deadline. Malformed datagrams fail the test.
    std::optional<Fields> next(int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        QByteArray buf(256 * 1024, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = recv(fd_, buf.data(), std::size_t(buf.size()), 0);
            if (n > 0) {
                auto f = parseNative(buf.left(n));
                EXPECT_TRUE(f) << "not the native protocol: " << buf.left(n).toStdString();
                return f;
            }
            if (deadline.hasExpired())
                return std::nullopt;
            QThread::msleep(10);
        }
    }
    // The next entry with this ZELKWATCH_EVENT.
    std::optional<Fields> nextOfKind(const QByteArray& kind, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (auto f = next(int(deadline.remainingTime()))) {
            if (auto it = f->find("ZELKWATCH_EVENT"); it != f->end() && it->second == kind)
                return f;
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

QByteArray one(const Fields& f, const QByteArray& name) {
    EXPECT_EQ(f.count(name), 1u) << name.toStdString();
    auto it = f.find(name);
    return it == f.end() ? QByteArray() : it->second;
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (notIsolated)
            GTEST_SKIP() << notIsolated->toStdString();
        ASSERT_TRUE(journal.bound());
    }
    JournalListener journal;
};

} // namespace

TEST_F(JournalTest, AClientNameArrivesAsOneFieldUnaltered) {
    // A line break, '=' and text that is not ASCII, as a client may send them.
    const QString computer = QStringLiteral("PC\nZELKWATCH_USER=root 日本ﾃｽﾄ\x01");
    const log::LogEvent event{.kind = log::EventKind::Violation,
                              .body = QStringLiteral("  アクセス拒否違反の為､PC\\x0A..."),
                              .computer = computer,
                              .user = QStringLiteral("alice"),
                              .address = QStringLiteral("10.0.0.7"),
                              .list = log::ListKind::Deny};
    const QString line = QStringLiteral("[2026/12/13 01:00:00]") + event.body;
    platform::SystemdJournal sink;
    ASSERT_TRUE(sink.send(reporting::journalFields(event, line)));
    const auto f = journal.next(5000);
    ASSERT_TRUE(f);
    EXPECT_EQ(one(*f, "ZELKWATCH_COMPUTER"), computer.toUtf8());
    EXPECT_EQ(one(*f, "ZELKWATCH_USER"), "alice"); // the client's text made no field of its own
    EXPECT_EQ(one(*f, "ZELKWATCH_PEER_ADDRESS"), "10.0.0.7");
    EXPECT_EQ(one(*f, "ZELKWATCH_EVENT"), "violation");
    EXPECT_EQ(one(*f, "ZELKWATCH_LIST"), "deny");
    EXPECT_EQ(one(*f, "PRIORITY"), "4");
    EXPECT_EQ(one(*f, "SYSLOG_IDENTIFIER"), "zelkwatch");
    EXPECT_EQ(one(*f, "MESSAGE"), line.toUtf8());
}

TEST_F(JournalTest, AnUnregisteredProgramCarriesItsConnection) {
    const log::LogEvent event{.kind = log::EventKind::UnregisteredProgram,
                              .body = QStringLiteral("  [アプリケーション] beacon"),
                              .address = QStringLiteral("2001:db8::35"),
                              .programPath = QStringLiteral("/tmp/beacon"),
                              .program = QStringLiteral("beacon"),
                              .protocol = QStringLiteral("udp"),
                              .remotePort = QStringLiteral("443")};
    const QString line = QStringLiteral("[2026/12/13 01:00:00]") + event.body;
    platform::SystemdJournal sink;
    ASSERT_TRUE(sink.send(reporting::journalFields(event, line)));
    const auto f = journal.next(5000);
    ASSERT_TRUE(f);
    EXPECT_EQ(one(*f, "ZELKWATCH_EVENT"), "unregistered_program");
    EXPECT_EQ(one(*f, "ZELKWATCH_PROGRAM"), "beacon");
    EXPECT_EQ(one(*f, "ZELKWATCH_PROTOCOL"), "udp");
    EXPECT_EQ(one(*f, "ZELKWATCH_PEER_ADDRESS"), "2001:db8::35");
    EXPECT_EQ(one(*f, "ZELKWATCH_PEER_PORT"), "443");
}

TEST_F(JournalTest, TheProgramReportsToTheJournalWhenAskedOrStartedBySystemd) {
    struct Case {
        const char* name;
        QStringList extraArgs;
        std::map<QString, QString> env; // value empty: removed
        bool reports;
    };
    const std::vector<Case> cases = {
        {"--journal",
         {QStringLiteral("--journal")},
         {{"INVOCATION_ID", ""}, {"JOURNAL_STREAM", ""}},
         true},
        {"a systemd unit",
         {},
         {{"INVOCATION_ID", "0123456789abcdef0123456789abcdef"}, {"JOURNAL_STREAM", ""}},
         true},
        {"a stream that is not ours",
         {},
         {{"INVOCATION_ID", ""}, {"JOURNAL_STREAM", "1:2"}},
         false},
        {"a terminal", {}, {{"INVOCATION_ID", ""}, {"JOURNAL_STREAM", ""}}, false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        auto env = test::ProgramRunner::defaultEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR")); // hidden by the private /run
        for (const auto& [name, value] : c.env) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        test::ProgramRunner p(
            QStringList{QStringLiteral("--headless"), QStringLiteral("--data-dir"), dir.path()} +
                c.extraArgs,
            env);
        ASSERT_TRUE(p.waitForOutput(QStringLiteral("監視を開始しました。"), 15000))
            << c.name << p.errors().toStdString();
        const auto started = journal.nextOfKind("watch_started", c.reports ? 5000 : 1000);
        EXPECT_EQ(started.has_value(), c.reports) << c.name;
        if (started) {
            // The entry's message is the log line the watch printed.
            const QString message = QString::fromUtf8(one(*started, "MESSAGE"));
            EXPECT_TRUE(message.contains(QStringLiteral("  監視を開始しました。"))) << c.name;
            EXPECT_TRUE(p.output().split(QLatin1Char('\n')).contains(message))
                << c.name << message.toStdString() << "\n"
                << p.output().toStdString();
            EXPECT_EQ(one(*started, "PRIORITY"), "5");
            EXPECT_EQ(one(*started, "SYSLOG_IDENTIFIER"), "zelkwatch");
        }
        p.terminate();
        ASSERT_TRUE(p.waitForExit(10000)) << c.name;
        while (journal.next(0)) {
        }
    }
}
