/*
 * Builds the surroundings for tests that cut clients off a live smbd. Isolation gives the process
 * its own network and DNS settings, and SmbdTest skips or starts the server around each test.
 * EnforcementRig then wires a watch to that server, with its timer stopped so that tick() alone
 * advances it. Tests set the lists in the store first, tick, then read the log.
 */
#include "EnforcementRig.h"
#include "shell/WatchRig.h"

#include "platform/linux/LinuxNameResolver.h"
#include "shell/AppInfo.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::test {

Isolation::Isolation()
    : resolvConf(QDir::temp().filePath(QStringLiteral("zw-resolv-%1.conf").arg(::getpid()))) {
    network = SmbdHarness::isolateThisProcess();
    // An early return leaves resolver false and deadDns at -1, which the destructor and the tests
    // check.
    if (!network)
        return;
    QFile conf(resolvConf);
    if (!conf.open(QIODevice::WriteOnly))
        return;
    conf.write("nameserver 127.0.0.1\noptions timeout:4 attempts:1\n");
    conf.close();
    // The order matters: mounts are made private before the bind mount, so the replaced
    // resolv.conf does not spread to the namespace the process left.
    resolver = ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(QFile::encodeName(resolvConf).constData(), "/etc/resolv.conf", nullptr,
                       MS_BIND, nullptr) == 0;
    // A server that takes every question and answers none.
    deadDns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    resolver = resolver && ::bind(deadDns, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

Isolation::~Isolation() {
    if (deadDns >= 0)
        ::close(deadDns);
    QFile::remove(resolvConf);
}

void SmbdTest::SetUp() {
    if (const auto why = SmbdHarness::missingPrerequisite())
        GTEST_SKIP() << why->toStdString();
    ASSERT_TRUE(isolation_.network) << "the test could not isolate its own network";
    QString error;
    ASSERT_TRUE(harness.start(&error)) << error.toStdString();
}

// Words that are not numbers, such as the empty one after a trailing space, convert to 0 and are
// dropped. An unreadable file gives an empty set.
QSet<qint64> childrenOf(qint64 pid) {
    QSet<qint64> out;
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& w : f.readAll().split(' '))
            if (w.trimmed().toLongLong() > 1)
                out.insert(w.trimmed().toLongLong());
    return out;
}

EnforcementRig::EnforcementRig(const SmbdHarness& harness)
    : log(shell::AppTitle, QDir(dir.path()).filePath(QStringLiteral("logs"))) {
    platform::LinuxServerService::Options o;
    o.configFile = harness.configFile();
    auto service = std::make_unique<platform::LinuxServerService>(o);
    // Taken before the move; the fake platform owns the service from then on.
    server = service.get();
    fake.platform.server = std::move(service);
    fake.platform.resolver = std::make_unique<platform::LinuxNameResolver>();
    store.values = settings::Settings::defaults();
    // Tests switch a list on by writing OK to slot 0 and put entries in later slots.
    store.AllowList[0] = store.DenyList[0] = QStringLiteral("NG");
    watch = std::make_unique<shell::Watch>(store, log, fake.platform);
    test::timerOf(*watch, "monitoringTimer").stop(); // the test drives the ticks
    watch->settleIconStates();
    binding = std::make_unique<app::ShareMonitorBinding>(*watch, userStore, dir.path());
}

bool EnforcementRig::tick() {
    // Connected before the tick is emitted; wait() then runs the event loop for up to 20 s.
    QSignalSpy applied(&binding->monitor(), &share_monitor::ShareMonitor::tickApplied);
    emit watch->monitoringTick();
    return applied.wait(20000);
}

QStringList EnforcementRig::linesContaining(const QString& text) const {
    QStringList out;
    for (const QString& l : log.lines())
        if (l.contains(text))
            out << l;
    return out;
}

} // namespace zw::test
