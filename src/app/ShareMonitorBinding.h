#pragma once

#include "shell/Watch.h"

#include "share_monitor/CDictionary.h"
#include "share_monitor/ComputerUserModel.h"
#include "share_monitor/PassHost.h"
#include "share_monitor/ShareMonitor.h"

#include <QObject>

#include <functional>
#include <memory>

class QSettings;

namespace zw::app {

// The share monitor bound to the watch: it reads and writes the watch's labels and tray,
// arms its disconnect, fills the two session lists, and owns the monitor and the DNS
// cache. Made once, after the watch (and after the main window when there is one); it
// answers the watch's monitoringTick, disconnectTick, stopping and dnsCacheWanted.
class ShareMonitorBinding : public QObject, public share_monitor::PassHost {
    Q_OBJECT
public:
    // sessions, queue: the main window's ListView2 and ListView1 models; null: lists of the
    // binding's own (the watch without windows). userStore: the read-only per-user store
    // ([dns] MaxSize and Filename). dataDir: where dns.ini lives.
    ShareMonitorBinding(shell::Watch& watch, const QSettings& userStore, const QString& dataDir,
                        share_monitor::ComputerUserModel* sessions = nullptr,
                        share_monitor::ComputerUserModel* queue = nullptr,
                        QObject* parent = nullptr);
    ~ShareMonitorBinding() override;

    share_monitor::ShareMonitor& monitor() { return *monitor_; }
    share_monitor::CDictionary& dnsCache() { return *dnsCache_; }

    // What the binding cannot reach by itself; an empty one does nothing.
    std::function<QString()> serverNameSource;        // txtServerName; default: the computer name
    std::function<void(double value)> onGraphSample;  // graphMove2.setValue
    std::function<void(const QString& text)> onAlert; // one alert window (frmDemo)
    // A session alert is raised: what it names (before onAlert).
    std::function<void(const QString& computer, const QString& user, const QString& address)>
        onSessionAlert;
    std::function<void()> onBeep; // the system beep

    // PassHost
    const settings::Settings& settings() const override;
    const settings::ComputerList& allowList() const override;
    const settings::ComputerList& denyList() const override;
    bool serverFeatures() const override;
    QString serverName() const override;
    std::optional<platform::InterfaceRow> watchedInterface() const override;
    std::optional<double> receivedBytes() const override;
    std::optional<double> sentBytes() const override;
    void setReceivedBytes(double octets) override;
    void setSentBytes(double octets) override;
    void setLabel1(int i, const QString& text) override;
    QString updateConnectionText(std::uint32_t flags) override;
    void graphSample(double value) override;
    void addLogLine(const QString& body) override;
    void addLogEvent(const log::LogEvent& event) override;
    void checkLogOverflow() override;
    share_monitor::ComputerUserModel& sessionList() override { return *sessions_; }
    share_monitor::ComputerUserModel& disconnectQueue() override { return *queue_; }
    void setTrayTip(const QString& tip) override;
    std::optional<share_monitor::SessionIcon> iconState() const override;
    void setIconState(share_monitor::SessionIcon state) override;
    std::optional<share_monitor::SessionIcon> shownIconState() const override;
    void showIconState(share_monitor::SessionIcon state) override;
    void updateTray() override;
    void setDisconnectInterval(int ms) override;
    void beep() override;
    void raiseAlert(const QString& text) override;
    void raiseSessionAlert(const QString& computer, const QString& user, const QString& address,
                           const QString& text) override;

private:
    shell::Watch& watch_;
    std::unique_ptr<share_monitor::ComputerUserModel> ownSessions_;
    std::unique_ptr<share_monitor::ComputerUserModel> ownQueue_;
    share_monitor::ComputerUserModel* sessions_;
    share_monitor::ComputerUserModel* queue_;
    std::unique_ptr<share_monitor::CDictionary> dnsCache_;
    std::unique_ptr<share_monitor::ShareMonitor> monitor_;
};

} // namespace zw::app
