/*
 * Cuts the test process off from the machine's network and name servers, then gives each test its
 * own smbd. Isolation records how far it got in two flags. SetUp insists on network alone, so a
 * test that relies on the silent resolver must check resolver itself.
 */
#include "IsolatedSmbdTest.h"

#include <QDir>
#include <QFile>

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
    if (!network)
        return;
    QFile conf(resolvConf);
    if (!conf.open(QIODevice::WriteOnly))
        return;
    conf.write("nameserver 127.0.0.1\noptions timeout:4 attempts:1\n");
    conf.close();
    // Private propagation comes before the bind mount, which could otherwise spread to the
    // machine's own /etc/resolv.conf.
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
    // Bound but never read: queries queue up instead of being refused, so lookups wait out the 4 s
    // timeout.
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

// Lists children of the main thread only; empty if the process is gone. "812 815 " yields 812 and
// 815, as the empty last piece parses to 0.
QSet<qint64> childrenOf(qint64 pid) {
    QSet<qint64> out;
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& w : f.readAll().split(' '))
            if (w.trimmed().toLongLong() > 1)
                out.insert(w.trimmed().toLongLong());
    return out;
}

} // namespace zw::test
