#pragma once

#include "SmbdHarness.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>

namespace zw::test {

// The resolver of this process asks a DNS server on loopback that never answers: the process
// moves to a network namespace of its own and to a mount namespace whose /etc/resolv.conf
// names that server. Construct it before any thread starts (a global of the test).
struct Isolation {
    bool network = false;
    bool resolver = false;
    QString resolvConf;
    int deadDns = -1;
    Isolation();
    ~Isolation();
};

// A test with a private smbd of its own, started before and stopped after each test; skipped
// where the harness cannot run.
class SmbdTest : public ::testing::Test {
protected:
    explicit SmbdTest(const Isolation& isolation) : isolation_(isolation) {}
    void SetUp() override;
    void TearDown() override { harness.stop(); }

    SmbdHarness harness;

private:
    const Isolation& isolation_;
};

QSet<qint64> childrenOf(qint64 pid);

} // namespace zw::test
