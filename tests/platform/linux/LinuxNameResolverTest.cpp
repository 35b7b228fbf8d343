#include "platform/linux/LinuxNameResolver.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zw::platform;

// Only names the hosts file answers, so no query leaves this machine.
TEST(LinuxNameResolver, LoopbackBothWays) {
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly) || !hosts.readAll().contains("localhost"))
        GTEST_SKIP() << "no localhost in /etc/hosts";
    const LinuxNameResolver r;
    EXPECT_EQ(r.firstIPv4(QStringLiteral("localhost")), (IPv4Bytes{127, 0, 0, 1}));
    EXPECT_EQ(r.firstIPv4(QStringLiteral("127.0.0.1")), (IPv4Bytes{127, 0, 0, 1}));
    const auto host = r.hostOf({127, 0, 0, 1});
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->startsWith(QStringLiteral("localhost"))) << host->toStdString();
}

TEST(LinuxNameResolver, NamesThatMustNotReachTheResolver) {
    const LinuxNameResolver r;
    EXPECT_FALSE(r.firstIPv4(QString()));
    // A NUL would cut the name to "127.0.0.1" and answer for a different name.
    EXPECT_FALSE(r.firstIPv4(QStringLiteral("127.0.0.1") + QChar(0) + QStringLiteral("evil")));
}
