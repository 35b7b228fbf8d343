#pragma once

#include "SmbdHarness.h"

#include "app/ShareMonitorBinding.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxServerService.h"
#include "settings/SettingsStore.h"
#include "shell/Watch.h"
#include "support/TempDir.h"

#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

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

// The watch on the real Samba server: the real server service and resolver, the rest fake.
struct EnforcementRig {
    explicit EnforcementRig(const SmbdHarness& harness);
    // One monitoring tick, driven by the test; false when it was not applied in time.
    bool tick();
    QStringList linesContaining(const QString& text) const;

    TempDir dir;
    platform::FakePlatform fake;
    platform::LinuxServerService* server = nullptr;
    settings::SettingsStore store{dir.path()};
    log::EventLog log;
    std::unique_ptr<shell::Watch> watch;
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::ShareMonitorBinding> binding;
};

} // namespace zw::test
