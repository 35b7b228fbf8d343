#pragma once

#include "AppDictionary.h"
#include "ApplicationEventLog.h"
#include "ConnectionListMerge.h"
#include "ConnectionListModel.h"
#include "ModGetStack.h"
#include "TcpChangeWatch.h"
#include "TcpConnectionRow.h"
#include "UnregisteredPrograms.h"

#include "platform/ConnectionEvents.h"
#include "platform/ProcessControl.h"
#include "platform/ProgramIcons.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zw::connections {

// What the remote host column shows until the name arrives.
inline const QString ResolvingPlaceholder =
    QStringLiteral(QT_TRANSLATE_NOOP("zw::connections::ConnectionListModel", "読込み中..."));

// What one rebuild gathers off the UI thread.
struct ConnectionSnapshot {
    TcpConnectionArray TcpConnections;
    QVector<ConnectionItem> items; // the listed rows, in table order
    // How they pair with the lines shown when the rebuild started.
    std::optional<ListMerge> merge;
    // What the list's bound left out of the table they come from.
    LeftOutRows leftOut;
};

// The worker's part of applying a rebuild: names already found this run go into the lines
// (unless addresses are shown), and the lines are paired with those shown.
void prepareApply(ConnectionSnapshot& snapshot, const QVector<ConnectionItem>& shown,
                  quint64 shownRevision, const QHash<QString, QString>& hostNames,
                  bool showAddresses);

// A connection that ended between two polls without having been listed, as the kernel
// announced it; like ones (the same user, protocol and peer) are folded into one.
struct EndedConnection {
    TcpConnectionRow row;  // tuple, state, uid and cookie; the program path when known
    std::size_t count = 1; // sockets folded into this one
};

// Which connection a row is (its cookie, else its tuple's digest).
ConnectionId connectionId(const TcpConnectionRow& row);
ConnectionId connectionId(const platform::TcpTableRow& row);

// The alert text for a program that ran in another network namespace: the program's own
// alert text and a line that names the namespace.
QString foreignApplicationAlertText(const QString& name, const QString& place);

// The record of an announced socket, with its program when known.
TcpConnectionRow endedRow(const platform::TcpTableRow& r, const QString& programPath);

// The name an ended connection is logged under: its program's name, else the user it ran as
// ("Unknown (uid 1000)"), else "Unknown".
QString endedProgramName(const EndedConnection& ended);

// The announced sockets that were not listed (cookie not in listed), folded by user,
// protocol and peer; at most keep entries, the sockets of the rest counted in notKept. A user
// the announcement does not tell is taken from knownUids (cookie -> uid) where a dump saw it.
struct FoldedEnded {
    QVector<EndedConnection> connections;
    std::size_t notKept = 0;
};
FoldedEnded foldEnded(const std::vector<platform::TcpTableRow>& sockets,
                      const QSet<std::uint64_t>& listed,
                      const QHash<std::uint64_t, QString>& knownPrograms,
                      const QHash<std::uint64_t, std::uint32_t>& knownUids, std::size_t keep);

// The heavy part of a rebuild, for one table: copy with owners, program paths, lines.
// showAddresses: the remote host column gets the dotted address, else the placeholder.
ConnectionSnapshot gatherConnections(const std::vector<platform::TcpTableRow>& table,
                                     platform::SocketOwners& owners,
                                     const platform::ProcessControl& processes,
                                     platform::ProgramIcons* icons, bool showAddresses);

// The connection list's logic: the 200 ms poll, the rebuild, host names, application
// alerts and the application log. The model is the list the window shows.
//
// A program that is not registered raises the alert once per run of the watch, however many
// connections it holds and however often the list is rebuilt; its connections are counted
// (unregisteredConnections). The application log gets a line when a connection is first
// seen and one when it ends, never the whole list.
//
// The poll reads the table's change indicator on the UI thread (a few microseconds) and
// dumps the table only when it moved, or when the last dump is older than the change
// watch's bound. The dump runs on a worker of its own; the UI thread only compares the
// row count and applies. While a dump or a rebuild runs, ticks do nothing.
class ConnectionMonitor : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::TcpTableSource& tcpTable;
        platform::SocketOwners& socketOwners;
        platform::ProcessControl& processes;
        platform::ProgramIcons* programIcons = nullptr; // none: no icon names
        // Connections told as they happen; none: the poll alone (ConnectionEventFeed).
        platform::ConnectionEventSource* connectionEvents = nullptr;
    };
    // Where the registry lives: the data folder, and the file the per-user store
    // names (empty: app.ini in the data folder).
    struct AppListPlace {
        QString appDir;
        QString listFile;
    };

    ConnectionMonitor(Services services, ConnectionListModel& model, QString logsDir,
                      AppListPlace appList, QObject* parent = nullptr);
    ~ConnectionMonitor() override;

    // The most ended connections one tick logs and alerts (after folding); the rest are
    // counted only.
    static constexpr std::size_t MaxEndedPerTick = 64;
    // The most announced sockets one tick takes from the source.
    static constexpr std::size_t MaxEndedTaken = 4096;
    // The most host names kept for the run; more than the list's 2,001 lines, so a listed
    // line's name is never forgotten.
    static constexpr qsizetype MaxHostNames = 4096;
    // While events run, how long an ended socket that no event has named yet waits for its
    // program: the kernel may announce the end before the reader hands over the event that
    // names it.
    static constexpr std::chrono::milliseconds WaitForProgram{1000};

    // Starts hearing of connections that end between two polls; what the source says.
    platform::EndWatchStatus watchEndedConnections();
    // Takes what ended since the last tick from the source, and logs and alerts it
    // (the tick does this itself).
    void takeEndedConnections();
    // Ended sockets the kernel announced since the start, by protocol (TCP, UDP).
    const std::array<std::uint64_t, 2>& endedTotals() const { return endedTotals_; }

    // The DNS cache's look-up: address -> host text. Runs on a worker thread.
    std::function<QString(const QString& address)> CheckDictionary;
    // Raises the application alert (the dispatcher's Appview).
    std::function<void(const QString& text)> Appview;
    // The application alert is on (AppWatch = 1).
    std::function<bool()> AppWatch;
    std::function<QDateTime()> clock;
    // The poll's clock for the change watch (steady time); empty: the system's.
    std::function<TcpChangeWatch::Clock::time_point()> pollClock;

    // One tick of Timer3 with the online state. changed: connection events told of a
    // change, so the table is dumped whatever its change indicator says.
    void NotOnline(bool online, bool changed = false);
    // A connection told as it happened, which the list may never show: alerted when its
    // program is not registered (and the alert is on), logged as first seen.
    void connectionTold(const TcpConnectionRow& row);
    // The same for a connection in another network namespace (place names it for the user):
    // such a connection never reaches this namespace's list, and costs it no dump.
    void foreignConnectionTold(const TcpConnectionRow& row, std::uint64_t netns,
                               const QString& place);
    // A connection in another network namespace ended.
    void foreignConnectionEnded(const TcpConnectionRow& row);
    // Appends the log lines gathered since the last write (the feed calls it after a batch).
    void flushApplicationLog();
    // The run of the watch is over: every program alerts again in the next one.
    void endRun();
    const UnregisteredPrograms& unregisteredPrograms() const { return unregistered_; }
    const ApplicationEventLog& applicationLog() const { return eventLog_; }
    // The programs connection events named, by socket cookie: kept for two applications,
    // for the ended connections announced meanwhile.
    void rememberEventPrograms(QHash<std::uint64_t, QString> programs);
    // TCP connections the events told ended (closed, or failed before they were
    // established), for the next take of ended connections; the kernel's announcement of
    // the same socket is then left out.
    void addToldEnded(std::vector<platform::TcpTableRow> rows);
    // Connection events run (the feed says so): ended sockets wait for their program.
    void setEventsRunning(bool running) { eventsRunning_ = running; }
    // Rebuilds the list: the gather runs on a worker, the results come back here.
    void RefreshList();
    // A click on ResolveHostchk: rebuild at once unless a rebuild runs.
    void ResolveHostchkClicked(bool checked);
    void setResolveHostchk(bool checked);
    bool ResolveHostchk() const { return resolveHost_; }
    // Switched on, the list shown now is logged as first seen; off, nothing waits for its end.
    void setChelog(bool checked);
    bool chelog() const { return chelog_; }

    // The watch is stopped: no poll, rebuild, alert or log line until it starts again;
    // what ended meanwhile is not told afterwards. A rebuild asked for meanwhile runs then.
    void setPaused(bool paused);
    bool paused() const { return paused_; }

    bool Refreshing() const { return refreshing_; }
    // A poll's table read runs on the worker.
    bool Polling() const { return polling_; }
    TcpChangeWatch& changeWatch() { return changeWatch_; }
    // The list is switched on (the PC was online at the last tick).
    bool ListActive = false;

    const TcpConnectionArray& TcpConnections() const { return connections_; }
    // The application registry, loaded on first use.
    AppDictionary& AppList();
    ConnectionListModel& model() { return model_; }
    ModGetStack& stack() { return stack_; }
    const Services& services() const { return services_; }

signals:
    // The list was switched on (online) or off and emptied (offline).
    void listSwitched(bool on);
    // A rebuild has ended, its log snapshot written.
    void refreshFinished();
    // The application alert was raised for a program that is not registered, for a
    // connection of this protocol ("tcp", "udp") to this remote address and port.
    void unregisteredProgram(const QString& name, const QString& path, const QString& alertText,
                             const QString& protocol, const QString& remoteAddress,
                             const QString& remotePort);
    // The connections of a program that is not registered, counted over the run (each once),
    // since its first alert at `first`; place names another network namespace (empty: this
    // one). Said whenever the count grows.
    void unregisteredConnections(const QString& name, const QString& path, const QString& place,
                                 qulonglong count, const QDateTime& first, const QDateTime& last);
    // The run of the watch is over (endRun).
    void runEnded();
    // Connections that ended unlisted were logged and alerted.
    void endedConnections(const QVector<EndedConnection>& ended);
    // The dump for a change the events told failed or was dropped: the list still lacks it.
    void toldChangeMissed();

private:
    void pollTable(bool changed);
    void applyPolled(std::optional<platform::TcpTableCount> read);
    void applyGathered(ConnectionSnapshot snapshot);
    void ResolveRemoteHosts();
    // Keeps a found name for the rest of the run; bounded by MaxHostNames.
    void rememberHostName(const QString& address, const QString& host);
    void finishRefresh();
    void AlertUnregisteredApps();
    void WriteApplicationLog();
    // A connection of a program: alerted the first time the program is seen unregistered
    // this run, counted every time.
    // when: the time of the look (empty: now).
    void alertFor(const QString& name, const QString& path, const TcpConnectionRow& row,
                  const QDateTime& when = {}, std::uint64_t netns = 0, const QString& place = {});
    QDateTime now() const;
    // The six columns of a connection told by an event or an announcement.
    static QStringList toldColumns(const QString& program, const TcpConnectionRow& row);
    void rememberUids(const std::vector<platform::TcpTableRow>& rows);
    // Keeps back the ended sockets no program is known for yet (while events run), and
    // gives back the ones kept earlier that are now named or have waited long enough.
    void waitForPrograms(std::vector<platform::TcpTableRow>& sockets,
                         const QHash<std::uint64_t, QString>& programs);

    Services services_;
    ConnectionListModel& model_;
    QString logsDir_;
    AppListPlace appListPlace_;
    ModGetStack stack_;
    TcpConnectionArray connections_;
    std::unique_ptr<AppDictionary> appList_;
    bool refreshing_ = false;
    bool polling_ = false;
    bool paused_ = false;
    bool rebuildWhenResumed_ = false;
    bool pollTold_ = false; // the read under way is for a change the events told
    TcpChangeWatch changeWatch_;
    std::optional<platform::TcpChangeMark> pollMark_;
    TcpChangeWatch::Clock::time_point pollStart_;
    bool resolveHost_ = false;
    bool chelog_ = false;
    // Read by the host-name worker before each item.
    std::atomic<bool> resolveHostNow_ = false;
    std::atomic<bool> stopping_ = false;
    QThreadPool pool_;
    QFutureWatcher<ConnectionSnapshot> gatherWatcher_;
    // The poll's reads, apart from the rebuild's worker, which may wait on name look-ups.
    QThreadPool readPool_;
    QFutureWatcher<std::optional<platform::TcpTableCount>> readWatcher_;
    // The cookies of the listed rows, and the programs of the rows of the last two rebuilds.
    QSet<std::uint64_t> listedCookies_;
    QHash<std::uint64_t, QString> knownPrograms_;
    QHash<std::uint64_t, QString> lastPrograms_;    // the last rebuild's own
    QHash<std::uint64_t, std::uint32_t> knownUids_; // cookie -> uid, the last two dumps
    QHash<std::uint64_t, std::uint32_t> lastUids_;
    QHash<std::uint64_t, QString> eventPrograms_; // the last two applications of events
    QHash<std::uint64_t, QString> lastEventPrograms_;
    std::vector<platform::TcpTableRow> toldEnded_;
    struct WaitingEnded {
        platform::TcpTableRow row;
        TcpChangeWatch::Clock::time_point since;
    };
    std::vector<WaitingEnded> waitingForProgram_; // oldest first
    QTimer waitTimer_;                            // takes them again when their wait is over
    bool eventsRunning_ = false;
    std::array<std::uint64_t, 2> endedTotals_{};
    UnregisteredPrograms unregistered_;
    ApplicationEventLog eventLog_;
    // Host names found this run, by dotted address.
    QHash<QString, QString> hostNames_;
};

} // namespace zw::connections
