#include "AlertHistoryBinding.h"
#include "ConnectionsBinding.h"
#include "ShareMonitorBinding.h"

#include "alert/frmAlertHistory.h"
#include "connections/ApplicationLog.h"
#include "shell/frmMain.h"

namespace zw::app {

AlertHistoryBinding::AlertHistoryBinding(ShareMonitorBinding& share,
                                         ConnectionsBinding& connections, QString logsDir,
                                         QObject* parent)
    : QObject(parent), connections_(connections), logsDir_(std::move(logsDir)) {
    using alert::AlertKind;
    share.onSessionAlert = [this](const QString& computer, const QString& user,
                                  const QString& address) {
        history_.add(AlertKind::Share, computer, address, user, now());
    };
    connect(&share.monitor(), &share_monitor::ShareMonitor::tickApplied, this,
            [this] { history_.closeRound(AlertKind::Share); });
    if (connections_.watching()) {
        connections::ConnectionMonitor& monitor = connections_.monitor();
        connect(&monitor, &connections::ConnectionMonitor::unregisteredProgram, this,
                [this](const QString& name, const QString& path) {
                    history_.add(AlertKind::Application, name, path, QString(), now());
                });
        connect(&monitor, &connections::ConnectionMonitor::refreshFinished, this,
                [this] { history_.closeRound(AlertKind::Application); });
        connect(&monitor, &connections::ConnectionMonitor::endedConnections, this,
                [this] { history_.closeRound(AlertKind::Application); });
    }
    connect(&history_, &alert::AlertHistory::roundClosed, this, &AlertHistoryBinding::write);
}

AlertHistoryBinding::~AlertHistoryBinding() {
    history_.closeRounds();
    delete window_;
}

QDateTime AlertHistoryBinding::now() const {
    return clock ? clock() : QDateTime::currentDateTime();
}

void AlertHistoryBinding::write(const QList<alert::AlertRecord>& records) {
    // Kept beside the application log, and only while it is kept.
    if (!connections_.watching() || !connections_.monitor().chelog())
        return;
    QList<connections::StampedColumns> lines;
    lines.reserve(records.size());
    for (const alert::AlertRecord& r : records)
        lines.append({r.time,
                      {alert::AlertHistory::kindName(r.kind), r.subject, r.detail, r.user,
                       QString::number(r.count)}});
    connections::writeAlertHistory(logsDir_, now(), lines);
}

void AlertHistoryBinding::bindWindow(shell::frmMain& window) {
    window.openAlertHistory = [this] { open(); };
}

void AlertHistoryBinding::open(QWidget* parent) {
    if (!window_)
        window_ = new alert::frmAlertHistory(history_, parent);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace zw::app
