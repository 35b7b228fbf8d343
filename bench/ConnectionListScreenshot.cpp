// The main window's connection list with its find bar, a few hundred connections of
// ordinary programs on the fake platform, narrowed by a search, saved as a picture of the
// list's pane: zw_connection_list_screenshot OUT.png (run under an X server).
#include "app/ConnectionsBinding.h"
#include "connections/ConnectionFilterBar.h"
#include "platform/fake/FakePlatform.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <arpa/inet.h>

#include <cstdio>

using namespace zw;

namespace {

// Builds one table row; id serves as the inode, by which main assigns an owner, and gives the
// cookie as id + 1000, so distinct ids keep both distinct.
platform::TcpTableRow row(std::uint32_t state, unsigned localPort, const QString& remote,
                          unsigned remotePort, std::uint64_t id) {
    platform::TcpTableRow r;
    r.state = state;
    r.localAddr = platform::parseNetAddress(QStringLiteral("192.168.10.20")).value();
    // A remote text that does not parse becomes a default address, whereas the fixed local one is
    // taken to be valid.
    r.remoteAddr = platform::parseNetAddress(remote).value_or(platform::NetAddress{});
    // Ports go into the row in network byte order, hence htons on both.
    r.localPort = htons(std::uint16_t(localPort));
    r.remotePort = htons(std::uint16_t(remotePort));
    r.inode = id;
    r.cookie = id + 1000;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString out =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("connection-list.png");
    // Settings, logs and user store all live in this folder; declared before their owners, it is
    // removed after they are destroyed.
    QTemporaryDir dir;
    platform::FakePlatform fake;
    const char* programs[] = {"firefox", "thunderbird", "ssh", "curl", "git", "apt"};
    for (int p = 0; p < 6; ++p)
        fake.processes->paths[std::uint32_t(300 + p)] = QStringLiteral("/usr/bin/") + programs[p];
    std::vector<platform::TcpTableRow> rows;
    for (std::uint64_t id = 1; id <= 450; ++id) {
        const bool closing = id % 5 == 0;
        // Of the 450 rows, every fifth is closing (90) and every third uses port 22 (150); the
        // last address byte runs from 1 to 60.
        rows.push_back(row(closing ? platform::TcpState::TimeWait : platform::TcpState::Established,
                           unsigned(40000 + id), QStringLiteral("203.0.113.%1").arg(id % 60 + 1),
                           id % 3 ? 443 : 22, id));
        // Multiples of 9 get no owner, which leaves 50 rows without one; otherwise id 8 gives 300
        // + 8 % 6 = 302, the pid of ssh.
        if (id % 9 != 0) // some owners are gone already
            fake.socketOwners->ownerPids[id] = std::uint32_t(300 + id % 6);
    }
    fake.tcpTable->table = rows;

    settings::SettingsStore store(dir.path());
    log::EventLog log(QStringLiteral("zelkwatch"), dir.filePath(QStringLiteral("logs")));
    shell::Watch watch(store, log, fake.platform);
    shell::frmMain window(watch);
    window.load();
    QSettings userStore(dir.filePath(QStringLiteral("user.conf")), QSettings::IniFormat);
    app::ConnectionsBinding binding(watch, window, userStore, dir.path());
    binding.setCheckDictionary([](const QString& a) {
        return QStringLiteral("www%1.example.net").arg(a.section(QLatin1Char('.'), 3));
    });
    window.resize(980, 760);
    window.show();
    emit watch.connectionPoll(true);
    QDeadlineTimer deadline(10000);
    // No exec() runs here, so events are delivered only by this loop. The row count test keeps it
    // waiting if the monitor is not busy yet; after 10 s it goes on regardless.
    while (!deadline.hasExpired() &&
           (binding.monitor().Refreshing() || binding.monitor().Polling() ||
            window.connectionsModel()->rowCount() == 0)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    connections::ConnectionFilterBar* bar = binding.filterBar();
    bar->txtFilter->setText(QStringLiteral("ssh"));
    bar->chkHideClosing->setChecked(true);
    window.ListView5->setCurrentIndex(
        window.connectionsModel()->index(window.connectionsModel()->rowCount() / 2, 0));
    // At least 200 ms of event handling, so that the filter and selection can reach the widgets
    // before the grab.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    // Grabbing the parent takes in the bar together with its surroundings, drawn from the widgets
    // themselves and not read off the screen.
    const QPixmap shot = bar->parentWidget()->grab();
    if (!shot.save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s: %s\n", qPrintable(out), qPrintable(bar->lblCount->text()));
    return 0;
}
