#include "ConnectionMonitor.h"
#include "ApplicationLog.h"
#include "ModlLoadProcess.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

namespace zw::connections {

ConnectionSnapshot gatherConnections(const std::vector<platform::TcpTableRow>& table,
                                     platform::SocketOwners& owners,
                                     const platform::ProcessControl& processes,
                                     platform::ProgramIcons* icons, bool showAddresses) {
    ConnectionSnapshot s;
    s.TcpConnections = emptyTcpConnections();
    copyTcpTable(table, owners, s.TcpConnections);
    const std::size_t listed = listedRowCount(table.size());
    LookupProcessPaths(s.TcpConnections, listed, processes);
    const QString listening = QString::number(platform::TcpState::Listening);
    QHash<QString, QString> iconOf;
    s.items.reserve(qsizetype(listed));
    for (std::size_t i = 0; i < listed; ++i) {
        const TcpConnectionRow& row = s.TcpConnections[i];
        if (row.State == listening)
            continue;
        ConnectionItem item;
        item.text = listedProgramName(row.ProgramPath);
        item.path = row.ProgramPath;
        item.localPort = QString::number(PortToNumber(row.LocalPort));
        item.remoteHost = showAddresses ? AddrToString(row.RemoteAddr) : ResolvingPlaceholder;
        item.remotePort = QString::number(PortToNumber(row.RemotePort));
        item.state = TcpStateName(row.State);
        item.tag = int(i);
        if (icons && !row.ProgramPath.isEmpty()) {
            auto it = iconOf.find(row.ProgramPath);
            if (it == iconOf.end())
                it = iconOf.insert(row.ProgramPath, icons->iconFor(row.ProgramPath));
            item.iconName = *it;
        }
        s.items.append(std::move(item));
    }
    return s;
}

ConnectionMonitor::ConnectionMonitor(Services services, ConnectionListModel& model, QString logsDir,
                                     AppListPlace appList, QObject* parent)
    : QObject(parent), services_(services), model_(model), logsDir_(std::move(logsDir)),
      appListPlace_(std::move(appList)), stack_(services.tcpTable, services.socketOwners),
      connections_(emptyTcpConnections()) {
    // One worker: a rebuild's gather and its host names run one after the other.
    pool_.setMaxThreadCount(1);
    connect(&gatherWatcher_, &QFutureWatcherBase::finished, this, [this] {
        if (!stopping_)
            applyGathered(gatherWatcher_.result());
    });
    readPool_.setMaxThreadCount(1);
    // The thread stays for the next poll rather than being made again five times a second.
    readPool_.setExpiryTimeout(-1);
    connect(&readWatcher_, &QFutureWatcherBase::finished, this, [this] {
        if (!stopping_)
            applyPolled(readWatcher_.result());
    });
}

ConnectionMonitor::~ConnectionMonitor() {
    stopping_ = true;
    // At most the host look-up under way is waited for; the rest is skipped. A table read
    // ends within its bound.
    pool_.waitForDone();
    readPool_.waitForDone();
}

AppDictionary& ConnectionMonitor::AppList() {
    if (!appList_)
        appList_ = std::make_unique<AppDictionary>(appListPlace_.appDir, appListPlace_.listFile,
                                                   [this](const QString& text) {
                                                       if (Appview)
                                                           Appview(text);
                                                   });
    return *appList_;
}

void ConnectionMonitor::setResolveHostchk(bool checked) {
    resolveHost_ = checked;
    resolveHostNow_ = checked;
}

void ConnectionMonitor::ResolveHostchkClicked(bool checked) {
    setResolveHostchk(checked);
    if (!refreshing_)
        RefreshList();
}

void ConnectionMonitor::NotOnline(bool online) {
    if (refreshing_ || polling_)
        return;
    if (online && !ListActive) {
        ListActive = true;
        emit listSwitched(true);
    } else if (online) {
        pollTable();
    } else if (ListActive) {
        model_.clear();
        ListActive = false;
        emit listSwitched(false);
    }
}

void ConnectionMonitor::pollTable() {
    const auto now = pollClock ? pollClock() : TcpChangeWatch::Clock::now();
    auto mark = services_.tcpTable.changeMark();
    if (!changeWatch_.needsDump(mark, now))
        return; // the same row count as the last dump
    polling_ = true;
    pollMark_ = mark;
    pollStart_ = now;
    platform::TcpTableSource& source = services_.tcpTable;
    readWatcher_.setFuture(
        QtConcurrent::run(&readPool_, [&source] { return readForPoll(source); }));
}

void ConnectionMonitor::applyPolled(std::optional<platform::TcpTableCount> read) {
    polling_ = false;
    if (refreshing_) {
        // A rebuild started meanwhile (the host check box) copies the older snapshot: the
        // table is not read while one runs, so this read is dropped and the next poll dumps.
        changeWatch_.failed();
        return;
    }
    if (read)
        changeWatch_.dumped(pollMark_, pollStart_);
    else
        changeWatch_.failed();
    if (stack_.applyRead(std::move(read)) && ListActive)
        RefreshList();
}

void ConnectionMonitor::RefreshList() {
    if (refreshing_)
        return;
    refreshing_ = true;
    model_.clear();
    TcpTableSnapshot snapshot = stack_.snapshot();
    if (!snapshot)
        snapshot = std::make_shared<const std::vector<platform::TcpTableRow>>();
    platform::SocketOwners& owners = services_.socketOwners;
    const platform::ProcessControl& processes = services_.processes;
    platform::ProgramIcons* icons = services_.programIcons;
    const bool showAddresses = resolveHost_;
    gatherWatcher_.setFuture(
        QtConcurrent::run(&pool_, [snapshot, &owners, &processes, icons, showAddresses] {
            return gatherConnections(*snapshot, owners, processes, icons, showAddresses);
        }));
}

void ConnectionMonitor::applyGathered(ConnectionSnapshot snapshot) {
    connections_ = std::move(snapshot.TcpConnections);
    // The model keeps its lines sorted; icons come from its decoration provider.
    model_.setItems(std::move(snapshot.items));
    ResolveRemoteHosts();
}

void ConnectionMonitor::ResolveRemoteHosts() {
    if (resolveHost_ || !CheckDictionary || model_.rowCount() == 0) {
        finishRefresh();
        return;
    }
    QVector<std::pair<int, QString>> work;
    work.reserve(model_.rowCount());
    for (const ConnectionItem& item : model_.items())
        work.append({item.tag, AddrToString(connections_.at(std::size_t(item.tag)).RemoteAddr)});
    auto lookup = CheckDictionary;
    (void)QtConcurrent::run(&pool_, [this, work = std::move(work), lookup] {
        for (const auto& [tag, address] : work) {
            if (stopping_)
                return;
            // Checked while the names come in: the rest keep the placeholder.
            if (resolveHostNow_)
                continue;
            const QString host = lookup(address);
            QMetaObject::invokeMethod(
                this, [this, tag = tag, host] { model_.setRemoteHost(model_.rowOfTag(tag), host); },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            this, [this] { finishRefresh(); }, Qt::QueuedConnection);
    });
}

void ConnectionMonitor::finishRefresh() {
    if (AppWatch && AppWatch())
        AlertUnregisteredApps();
    refreshing_ = false;
    if (chelog_)
        WriteApplicationLog();
    emit refreshFinished();
}

void ConnectionMonitor::AlertUnregisteredApps() {
    AppDictionary& apps = AppList();
    // Once per connection, so a program with two connections alerts twice.
    for (const ConnectionItem& item : model_.items()) {
        if (item.text != UnknownProgram && !apps.contains(item.text))
            emit unregisteredProgram(item.text, item.path, applicationAlertText(item.text));
        apps.CheckDictionary2(item.text);
    }
}

void ConnectionMonitor::WriteApplicationLog() {
    QList<QStringList> lines;
    lines.reserve(model_.rowCount());
    for (const ConnectionItem& item : model_.items())
        lines.append(itemColumns(item));
    writeApplicationLog(logsDir_, clock ? clock() : QDateTime::currentDateTime(), lines);
}

} // namespace zw::connections
