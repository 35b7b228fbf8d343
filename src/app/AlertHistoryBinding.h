#pragma once

#include "alert/AlertHistory.h"
#include "alert/frmAlertHistory.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace zw::shell {
class frmMain;
} // namespace zw::shell

namespace zw::app {

class ConnectionsBinding;
class ShareMonitorBinding;

// The alert history of a run: the application alerts of the connection list (one line per
// program and run of the watch, its connections counted) and the share alerts of the
// monitoring tick. A closed round goes to the day's alert file beside the application log
// while that log is on. With the main window, its button and the tray menu open the history
// window, whose pop-up menu registers an application alert's program.
class AlertHistoryBinding : public QObject {
    Q_OBJECT
public:
    AlertHistoryBinding(ShareMonitorBinding& share, ConnectionsBinding& connections,
                        QString logsDir, QObject* parent = nullptr);
    // Closes the open rounds (and writes them).
    ~AlertHistoryBinding() override;

    alert::AlertHistory& history() { return history_; }
    // The time of an alert; empty: now.
    std::function<QDateTime()> clock;

    void bindWindow(shell::frmMain& window);
    void open(QWidget* parent = nullptr);
    alert::frmAlertHistory* window() const { return window_; }
    // Registers a program as known (the history window's pop-up menu).
    void registerProgram(const QString& name);

private:
    QDateTime now() const;
    void addRegisterAction(alert::frmAlertHistory& window);
    void write(const QList<alert::AlertRecord>& records);

    alert::AlertHistory history_;
    ConnectionsBinding& connections_;
    QString logsDir_;
    QPointer<alert::frmAlertHistory> window_;
};

} // namespace zw::app
