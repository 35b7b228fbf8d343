#pragma once

#include "shell/Watch.h"

#include "connections/ConnectionActions.h"
#include "connections/ConnectionEventFeed.h"
#include "connections/ConnectionFilterBar.h"
#include "connections/ConnectionListModel.h"
#include "connections/ConnectionMonitor.h"
#include "connections/frmApp.h"

#include <QObject>
#include <QPointer>
#include <QSettings>

#include <functional>
#include <memory>

namespace zw::connections {
class PopMenuHandler;
} // namespace zw::connections

namespace zw::shell {
class frmMain;
} // namespace zw::shell

namespace zw::app {

// The connection monitor bound to the watch: the watch's poll goes to NotOnline. With the
// main window it also drives ListView5 (icons, switched on and off with the list), the
// check boxes ResolveHostchk and chelog, the application list button and the pop-up
// menu of frmMENU. Made once, after the watch and the main window; it takes over the
// watch's connectionPoll and the window's openAppList and closeAppList.
class ConnectionsBinding : public QObject {
    Q_OBJECT
public:
    // The watch without windows: the list lives in the binding. userStore: the read-only
    // per-user store ([app] Filename). dataDir: where app.ini lives.
    ConnectionsBinding(shell::Watch& watch, const QSettings& userStore, const QString& dataDir,
                       QObject* parent = nullptr);
    // With the main window; destroy the binding before the window.
    ConnectionsBinding(shell::Watch& watch, shell::frmMain& window, const QSettings& userStore,
                       const QString& dataDir, QObject* parent = nullptr);
    ~ConnectionsBinding() override;

    // The DNS cache's look-up (address -> host), called on a worker thread.
    void setCheckDictionary(std::function<QString(const QString& address)> lookup);
    // The application alert (frmDemo's Appview).
    void setAppview(std::function<void(const QString& text)> appview);

    // Whether the platform lists connections; without it there is no monitor.
    bool watching() const { return monitor_ != nullptr; }
    connections::ConnectionMonitor& monitor() { return *monitor_; }
    // Starts the platform's connection events when it has them, on a worker (the list polls
    // meanwhile): while they run, the list follows them and the poll slows to the safety
    // check. said gets what is in use and why, at the start and whenever it changes.
    void startConnectionEvents(std::function<void(const platform::EventSourceStatus&)> said);
    // Null on a platform without connection events.
    connections::ConnectionEventFeed* eventFeed() { return feed_.get(); }
    // The actions of the pop-up menu; null without the main window.
    connections::ConnectionActions* actions() { return actions_.get(); }
    // The find bar above ListView5; null without the main window.
    connections::ConnectionFilterBar* filterBar() const { return filterBar_; }
    // The open application list viewer, if any.
    connections::frmApp* appListViewer() const { return viewer_; }

private:
    void bindWatch(const QSettings& userStore, const QString& dataDir,
                   connections::ConnectionListModel& model);
    void bindWindow(shell::frmMain& window);
    void addFilterBar(shell::frmMain& window);
    void openAppList(shell::frmMain& window);

    shell::Watch& watch_;
    std::unique_ptr<connections::ConnectionListModel> ownModel_;
    std::unique_ptr<connections::ConnectionMonitor> monitor_;
    std::unique_ptr<connections::ConnectionEventFeed> feed_; // goes before the monitor
    std::unique_ptr<connections::ConnectionActions> actions_;
    std::unique_ptr<connections::PopMenuHandler> popMenu_;
    QPointer<connections::frmApp> viewer_;
    QPointer<connections::ConnectionFilterBar> filterBar_;
    // Where the find bar's choices are remembered: the per-user store's file.
    QString userStoreFile_;
    QSettings::Format userStoreFormat_ = QSettings::NativeFormat;
    std::function<void(bool on)> switchView_;
};

} // namespace zw::app
