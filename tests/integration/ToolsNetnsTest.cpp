#include "ToolsNetns.h"

#include "platform/linux/LinuxLanBrowser.h"
#include "platform/linux/LinuxMessageSender.h"
#include "platform/linux/LinuxNameResolver.h"
#include "platform/linux/LinuxNeighbourTable.h"
#include "platform/linux/LinuxPortProbe.h"
#include "support/TempDir.h"
#include "tools/GlobalAddressFetch.h"
#include "tools/frmMACHINE.h"
#include "tools/modMAC.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include <sys/stat.h>

using namespace zw;
using test::PeerHost;

// Samba's client library keeps the name of its log file in a string it never frees (one
// per process). Its allocator (talloc) has no frame pointers, so the report's stack ends
// there; every talloc allocation in this process is Samba's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libtalloc.so\n";
}

namespace {

// Everything in this test process happens in a network namespace of its own, whose only
// way out is the veth pair to the test's peer: no datagram, broadcast or name query can
// reach the machine's own network.
const bool isolated = test::isolateNetwork();

constexpr const char* PeerMac = "00:0a:95:9d:68:16";
constexpr const char* LocalMac = "02:00:00:00:00:02";
constexpr const char* PeerAddress = "10.215.0.1";
constexpr const char* LocalAddress = "10.215.0.2";

QStringList lines(const QPlainTextEdit* box) {
    const QString text = box->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

// The established TCP connections of this namespace to an IPv4 address.
int establishedTo(const QString& address) {
    const auto parts = address.split(QLatin1Char('.'));
    // /proc shows the address as the hexadecimal of its bytes in memory order.
    QString hex;
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
        hex += QStringLiteral("%1").arg(parts[i].toUInt(), 2, 16, QLatin1Char('0')).toUpper();
    QFile f(QStringLiteral("/proc/self/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray& line : f.readAll().split('\n').mid(1)) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[3] == "01" && fields[2].startsWith(hex.toLatin1() + ':'))
            ++count;
    }
    return count;
}

QString tail(const QString& file, int chars = 1500) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(chars)) : QString();
}

// smbd, and for browsing nmbd, in the peer's namespace: the master browser of WORKGROUP
// under two machine names, with a message command that keeps the last message.
class SambaPeer {
public:
    bool start(PeerHost& host, bool browsing, QString* error) {
        QDir d(dir.path());
        for (const char* sub : {"lock", "state", "cache", "pid", "private", "log", "ncalrpc",
                                "nmbd", "client", "messages"})
            d.mkpath(QLatin1String(sub));
        // An anonymous session is served as the guest account, which reads the browse list.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);
        // The message command runs as the guest account too.
        ::chmod(QFile::encodeName(dir.file(QStringLiteral("messages"))).constData(), 01777);
        const QString root = dir.path();
        dir.write(QStringLiteral("smb.conf"),
                  QStringLiteral(
                      "[global]\n"
                      "  netbios name = ZWLANSRV\n"
                      "  netbios aliases = ZWLANPC2\n"
                      "  workgroup = WORKGROUP\n"
                      "  server role = standalone server\n"
                      "  interfaces = %2\n"
                      "  bind interfaces only = yes\n"
                      "  local master = yes\n"
                      "  preferred master = yes\n"
                      "  os level = 65\n"
                      "  domain master = no\n"
                      "  lock directory = %1/lock\n"
                      "  state directory = %1/state\n"
                      "  cache directory = %1/cache\n"
                      "  pid directory = %1/pid\n"
                      "  private dir = %1/private\n"
                      "  ncalrpc dir = %1/ncalrpc\n"
                      // nmbd's socket for the packets it did not ask for; by default under
                      // /run/samba, which Debian 13's packages no longer make, and shared
                      // with any other nmbd of the machine.
                      "  nmbd:socket dir = %1/nmbd\n"
                      "  log file = %1/log/log.%m\n"
                      "  passdb backend = tdbsam:%1/private/passdb.tdb\n"
                      "  server min protocol = NT1\n"
                      "  load printers = no\n"
                      "  printcap name = /dev/null\n"
                      "  disable spoolss = yes\n"
                      "  usershare path =\n"
                      "  message command = /bin/sh -c '/bin/mv %s %1/messages/message.txt' &\n")
                      .arg(root, QLatin1String(PeerHost::PeerInterface))
                      .toUtf8());
        // This side: the default name resolution (a broadcast query among them), which
        // here reaches the peer only.
        dir.write(QStringLiteral("client.conf"), QStringLiteral("[global]\n"
                                                                "  workgroup = WORKGROUP\n"
                                                                "  client min protocol = NT1\n"
                                                                "  lock directory = %1/client\n"
                                                                "  state directory = %1/client\n"
                                                                "  cache directory = %1/client\n"
                                                                "  private dir = %1/client\n"
                                                                "  ncalrpc dir = %1/client\n"
                                                                "  nmbd:socket dir = %1/client\n")
                                                     .arg(root)
                                                     .toUtf8());
        const QString conf = QStringLiteral("--configfile=") + dir.file(QStringLiteral("smb.conf"));
        const QStringList daemon{QStringLiteral("--foreground"),
                                 QStringLiteral("--no-process-group"), conf};
        if (browsing && !host.startInside(QStringList{QStringLiteral("nmbd")} + daemon,
                                          dir.file(QStringLiteral("log/nmbd.out")))) {
            *error = QStringLiteral("nmbd did not start");
            return false;
        }
        if (!host.startInside(QStringList{QStringLiteral("smbd")} + daemon,
                              dir.file(QStringLiteral("log/smbd.out")))) {
            *error = QStringLiteral("smbd did not start");
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            QTcpSocket s;
            s.connectToHost(QLatin1String(PeerAddress), 139);
            if (s.waitForConnected(500))
                return true;
            QThread::msleep(50);
        }
        *error = QStringLiteral("smbd is not listening: ") +
                 tail(dir.file(QStringLiteral("log/smbd.out")));
        return false;
    }
    QString clientConfig() const { return dir.file(QStringLiteral("client.conf")); }
    QString messageFile() const { return dir.file(QStringLiteral("messages/message.txt")); }
    QString logs() const {
        return tail(dir.file(QStringLiteral("log/log.nmbd"))) +
               tail(dir.file(QStringLiteral("log/log.smbd")));
    }

    test::TempDir dir;
};

class ToolsNetns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!isolated)
            GTEST_SKIP() << "needs root: the test runs in network namespaces of its own";
        if (auto missing = PeerHost::missingPrerequisite(
                {QStringLiteral("smbd"), QStringLiteral("nmbd"), QStringLiteral("smbclient"),
                 QStringLiteral("nmblookup"), QStringLiteral("setpriv")}))
            GTEST_SKIP() << missing->toStdString();
        ASSERT_TRUE(test::loopbackUp());
    }
    void TearDown() override {
        delete window.data();
        pool.waitForDone();
    }
    void startPeer(PeerHost& host) {
        QString error;
        ASSERT_TRUE(host.start(
            QLatin1String(LocalAddress) + QStringLiteral("/24"), QLatin1String(LocalMac),
            QLatin1String(PeerAddress) + QStringLiteral("/24"), QLatin1String(PeerMac), &error))
            << error.toStdString();
    }
    tools::frmMACHINE* open(tools::ToolServices services) {
        services.pool = &pool;
        window = new tools::frmMACHINE(services, QStringLiteral("ZWTESTER"));
        window->warn = [this](const QString& text) { warnings << text; };
        window->show();
        return window;
    }

    QThreadPool pool;
    QPointer<tools::frmMACHINE> window;
    QStringList warnings;
};

} // namespace

TEST_F(ToolsNetns, MacAddressesOfAPeerOfNobodyAndOfThisHost) {
    PeerHost host(QStringLiteral("mac"));
    startPeer(host);
    platform::LinuxNeighbourTable table;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(tools::GetMacText(QLatin1String(PeerAddress), table),
              QStringLiteral("00:0A:95:9D:68:16"));
    EXPECT_LT(t.elapsed(), 900); // an answer ends the wait
    // Asked again, the table knows it already.
    EXPECT_EQ(tools::GetMacText(QLatin1String(PeerAddress), table),
              QStringLiteral("00:0A:95:9D:68:16"));

    // Nobody has this address on the segment: about one second, then the failure text.
    t.restart();
    EXPECT_EQ(tools::GetMacText(QStringLiteral("10.215.0.3"), table), tools::SendArpFailed);
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 3000);

    // This host's own address answers with its own interface; loopback has none.
    EXPECT_EQ(tools::GetMacText(QLatin1String(LocalAddress), table),
              QStringLiteral("02:00:00:00:00:02"));
    EXPECT_EQ(tools::GetMacText(QStringLiteral("127.0.0.1"), table), tools::SendArpFailed);
    // Off the segment there is no route here at all: no wait.
    t.restart();
    EXPECT_EQ(tools::GetMacText(QStringLiteral("198.51.100.7"), table), tools::SendArpFailed);
    EXPECT_LT(t.elapsed(), 500);
}

TEST_F(ToolsNetns, LanMachinesFromTheMasterBrowser) {
    PeerHost host(QStringLiteral("lan"));
    startPeer(host);
    SambaPeer samba;
    QString error;
    ASSERT_TRUE(samba.start(host, true, &error)) << error.toStdString();

    // nmbd wins the election, becomes the master browser and lists itself under both names;
    // that takes it about half a minute whatever the test does.
    platform::LinuxLanBrowser::Options o;
    o.configFile = samba.clientConfig();
    platform::LinuxLanBrowser browser(o);
    QElapsedTimer t;
    t.start();
    bool complete = false;
    while (!complete && t.elapsed() < 120000) {
        complete = browser.workgroups().contains(QStringLiteral("WORKGROUP")) &&
                   browser.machines(QStringLiteral("WORKGROUP")).size() == 2;
        if (!complete)
            QThread::msleep(500);
    }
    std::cout << "browse list complete: " << complete << " after " << t.elapsed() << " ms"
              << std::endl;
    ASSERT_TRUE(complete) << "no browse list after " << t.elapsed() << " ms\n"
                          << samba.logs().toStdString();

    platform::LinuxNameResolver resolver;
    platform::LinuxNeighbourTable neighbours;
    tools::ToolServices services;
    services.browser = &browser;
    services.resolver = &resolver;
    services.neighbours = &neighbours;
    tools::frmMACHINE* w = open(services);
    QSignalSpy done(w, &tools::frmMACHINE::lanFinished);
    QTest::mouseClick(w->Command2, Qt::LeftButton);
    EXPECT_FALSE(w->Command2->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 60000));
    // The system resolver knows neither name; the NetBIOS name query finds them.
    const QString line = QStringLiteral(",10.215.0.1,00:0A:95:9D:68:16");
    QStringList shown = lines(w->Text8);
    ASSERT_EQ(shown.size(), 4) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("Microsoft Windows Network"));
    EXPECT_EQ(shown[1], QStringLiteral("【WORKGROUP】"));
    QStringList machines = shown.mid(2);
    machines.sort();
    EXPECT_EQ(machines,
              (QStringList{QStringLiteral("ZWLANPC2") + line, QStringLiteral("ZWLANSRV") + line}));
    EXPECT_EQ(w->Text9->text(), QStringLiteral("完了しました。"));
    EXPECT_TRUE(w->Command2->isEnabled());

    // The survey leaves no connection to the browser open: on its side each would stay a
    // session of its own.
    EXPECT_EQ(establishedTo(QLatin1String(PeerAddress)), 0);
}

TEST_F(ToolsNetns, MessagesToARealServer) {
    PeerHost host(QStringLiteral("msg"));
    startPeer(host);
    SambaPeer samba;
    QString error;
    ASSERT_TRUE(samba.start(host, false, &error)) << error.toStdString();
    platform::LinuxMessageSender::Options o;
    o.configFile = samba.clientConfig();
    platform::LinuxMessageSender server(o);
    test::TempDir scratch;
    const QString touched = scratch.file(QStringLiteral("p"));

    tools::ToolServices services;
    services.messages = &server;
    tools::frmMACHINE* w = open(services);
    EXPECT_EQ(w->Text7->text(), QStringLiteral("ZWTESTER"));
    struct Case {
        QString recipient;
        const char* shown;
    };
    const Case cases[] = {
        {QLatin1String(PeerAddress), "送信が成功しました。"},
        {QStringLiteral("NOSUCHHOST"), "PC名もしくはIPアドレスを確認してください。"},
        // A running host without the messenger service: this one. Its refusal is named.
        {QLatin1String(LocalAddress), "送信に失敗しました。（接続が拒否されました）"},
        {QStringLiteral("-c"), "PC名もしくはIPアドレスを確認してください。"},
        {QStringLiteral("x; touch ") + touched, "PC名もしくはIPアドレスを確認してください。"},
    };
    for (const Case& c : cases) {
        w->Text5->setText(c.recipient);
        w->Text6->setPlainText(QStringLiteral("backup at 22:00"));
        QSignalSpy done(w, &tools::frmMACHINE::messageFinished);
        // (The button's state while a send runs is the window test's business: a refused
        // name comes back before the click returns.)
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 30000))
            << c.recipient.toStdString();
        EXPECT_EQ(warnings, QStringList{QString::fromUtf8(c.shown)}) << c.recipient.toStdString();
        warnings.clear();
        EXPECT_TRUE(w->Command1->isEnabled());
        if (c.recipient == QLatin1String(PeerAddress)) {
            // smbd hands the message to its message command in the background.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return QFile(samba.messageFile()).size() > 0; }, 10000));
            QFile f(samba.messageFile());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().contains("backup at 22:00"));
        }
    }
    // The service itself, without the window's own refusal: the names stay names.
    for (const QString& name :
         {QStringLiteral("-c"), QStringLiteral("--help"), QStringLiteral("x; touch ") + touched})
        EXPECT_EQ(server.sendMessage(name, QStringLiteral("ZWTESTER"), QStringLiteral("x")),
                  platform::MessageResult::RecipientNotFound)
            << name.toStdString();
    EXPECT_FALSE(QFile::exists(touched));
}

TEST_F(ToolsNetns, OpenPortsWithAndWithoutRoot) {
    // This namespace holds two listeners, one of them on a privileged port. Earlier tests
    // of this process may have left connections behind (in TIME_WAIT): their ports are in
    // use as well, and the kernel's table names them.
    QTcpServer privileged, ordinary;
    ASSERT_TRUE(privileged.listen(QHostAddress::AnyIPv4, 135));
    ASSERT_TRUE(ordinary.listen(QHostAddress::LocalHost, 0));
    const std::uint16_t high = ordinary.serverPort();
    ASSERT_GT(high, 1024);
    std::set<std::uint16_t> held{135, high};
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile f{QString::fromLatin1(table)};
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n').mid(1)) {
            const QByteArray local = line.simplified().split(' ').value(1);
            if (local.contains(':'))
                held.insert(
                    std::uint16_t(local.mid(local.lastIndexOf(':') + 1).toUInt(nullptr, 16)));
        }
    }
    // Only the listeners are below 1024.
    EXPECT_EQ(std::count_if(held.begin(), held.end(), [](std::uint16_t p) { return p < 1024; }), 1);
    const auto checkResult = [&](const std::vector<std::uint16_t>& ports, const char* who) {
        EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end())) << who;
        const std::set<std::uint16_t> found(ports.begin(), ports.end());
        EXPECT_TRUE(found.count(135) && found.count(high)) << who;
        EXPECT_TRUE(std::includes(held.begin(), held.end(), found.begin(), found.end())) << who;
        EXPECT_EQ(
            std::count_if(ports.begin(), ports.end(), [](std::uint16_t p) { return p < 1024; }), 1)
            << who;
    };

    platform::LinuxPortProbe probe;
    tools::ToolServices services;
    services.ports = &probe;
    tools::frmMACHINE* w = open(services);
    QSignalSpy done(w, &tools::frmMACHINE::portCheckFinished);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 60000));
    std::cout << "port check as root: " << t.elapsed() << " ms" << std::endl;
    checkResult(w->openPorts(), "root");
    // Both listeners are marked as such; the ends of connections are not.
    QStringList shown;
    for (std::uint16_t p : w->openPorts())
        shown << ((p == 135 || p == high) ? QStringLiteral("%1 待受").arg(p) : QString::number(p));
    EXPECT_EQ(lines(w->Text4), shown);
    EXPECT_TRUE(w->Text3->text().startsWith(QStringLiteral("完了しました。")))
        << w->Text3->text().toStdString();
    EXPECT_TRUE(w->Text3->text().endsWith(QStringLiteral(" 秒")));

    // The same check as an ordinary user, who may listen on no port below 1024.
    const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"),
                               QStringLiteral(ZW_TOOLS_PORT_CHECK)};
    QString raw, checked;
    ASSERT_TRUE(test::runProgram(QStringLiteral("setpriv"),
                                 asNobody + QStringList{QStringLiteral("raw")}, &raw))
        << raw.toStdString();
    ASSERT_TRUE(test::runProgram(QStringLiteral("setpriv"), asNobody, &checked))
        << checked.toStdString();
    // Listening alone would call every privileged port open ...
    EXPECT_GE(raw.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1023 + 1);
    // ... the check lists what is really there.
    std::vector<std::uint16_t> ports;
    for (const QString& p : checked.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ports.push_back(std::uint16_t(p.toUInt()));
    checkResult(ports, "nobody");
}

TEST_F(ToolsNetns, GlobalAddressOfflineFailsSoonWithItsReason) {
    // This namespace has no way out at all: no name server and no route answer.
    QNetworkAccessManager network;
    tools::ToolServices services;
    services.network = &network;
    services.globalIpUrl =
        QUrl(QStringLiteral("http://echo.zelkwatch.example/cgi-bin/vizozazevir.cgi"));
    tools::frmMACHINE* w = open(services);
    w->TextIP->setPlainText(QStringLiteral("198.51.100.1"));
    QSignalSpy done(w, &tools::frmMACHINE::globalAddressFinished);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w->cmdGET, Qt::LeftButton);
    EXPECT_EQ(w->txtIPStatus->text(), QStringLiteral("取得中です。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 60000));
    std::cout << "offline fetch failed after " << t.elapsed()
              << " ms: " << w->txtIPStatus->text().toStdString() << std::endl;
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_EQ(w->TextIP->toPlainText(), QStringLiteral("198.51.100.1"));
    const QString status = w->txtIPStatus->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("取得できませんでした。（")) &&
                status.endsWith(QStringLiteral("）")))
        << status.toStdString();
    // Well within the half minute the system's resolver may take; the bound is the fetch's
    // own deadline, with room for a busy machine.
    EXPECT_LT(t.elapsed(), 4 * tools::GlobalAddressFetch::DeadlineMs);
}
