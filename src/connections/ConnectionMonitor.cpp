#include "ConnectionMonitor.h"
#include "ApplicationLog.h"
#include "ConnectionListMerge.h"
#include "ModlLoadProcess.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

namespace zw::connections {
namespace {

QString protocolName(platform::Protocol p) {
    return p == platform::Protocol::Udp ? QStringLiteral("udp") : QStringLiteral("tcp");
}

// A socket without a cookie is known by its tuple; the top bit keeps the digest apart from
// the kernel's cookies, which count up from 1.
ConnectionId tupleId(platform::Protocol protocol, const platform::NetAddress& localAddr,
                     std::uint32_t localPort, const platform::NetAddress& remoteAddr,
                     std::uint32_t remotePort) {
    QByteArray key(reinterpret_cast<const char*>(localAddr.data()), qsizetype(localAddr.size()));
    key.append(reinterpret_cast<const char*>(remoteAddr.data()), qsizetype(remoteAddr.size()));
    key += QByteArray::number(int(protocol)) + ':' + QByteArray::number(localPort) + ':' +
           QByteArray::number(remotePort);
    return ConnectionId(qHash(key)) | (ConnectionId(1) << 63);
}

} // namespace

ConnectionId connectionId(const TcpConnectionRow& row) {
    if (row.Cookie != 0)
        return row.Cookie;
    return tupleId(row.Protocol, row.LocalAddr, row.LocalPort, row.RemoteAddr, row.RemotePort);
}

ConnectionId connectionId(const platform::TcpTableRow& row) {
    if (row.cookie != 0)
        return row.cookie;
    return tupleId(row.protocol, row.localAddr, row.localPort, row.remoteAddr, row.remotePort);
}

QString foreignApplicationAlertText(const QString& name, const QString& place) {
    return applicationAlertText(name) + QStringLiteral("netns ") + place + QStringLiteral("\r\n");
}

QString endedProgramName(const EndedConnection& ended) {
    if (!ended.row.ProgramPath.isEmpty())
        return listedProgramName(ended.row.ProgramPath);
    if (ended.row.Uid == platform::UnknownUid)
        return UnknownProgram;
    return QStringLiteral("%1 (uid %2)").arg(UnknownProgram).arg(ended.row.Uid);
}

FoldedEnded foldEnded(const std::vector<platform::TcpTableRow>& sockets,
                      const QSet<std::uint64_t>& listed,
                      const QHash<std::uint64_t, QString>& knownPrograms,
                      const QHash<std::uint64_t, std::uint32_t>& knownUids, std::size_t keep) {
    FoldedEnded out;
    // user, protocol and peer -> index in out.connections
    QHash<QByteArray, qsizetype> at;
    for (platform::TcpTableRow r : sockets) {
        if (r.cookie != 0 && listed.contains(r.cookie))
            continue; // the list had it; the next poll takes it away
        if (r.uid == platform::UnknownUid)
            r.uid = knownUids.value(r.cookie, platform::UnknownUid);
        QByteArray key(reinterpret_cast<const char*>(r.remoteAddr.data()),
                       qsizetype(r.remoteAddr.size()));
        key += QByteArray::number(r.uid) + ':' + QByteArray::number(int(r.protocol)) + ':' +
               QByteArray::number(r.remotePort) + ':' + knownPrograms.value(r.cookie).toUtf8();
        const auto it = at.constFind(key);
        if (it != at.constEnd()) {
            ++out.connections[*it].count;
            continue;
        }
        if (std::size_t(out.connections.size()) >= keep) {
            ++out.notKept;
            continue;
        }
        EndedConnection e;
        e.row = connectionRowOf(r, knownPrograms.value(r.cookie));
        at.insert(key, out.connections.size());
        out.connections.append(std::move(e));
    }
    return out;
}

ConnectionSnapshot gatherConnections(const std::vector<platform::TcpTableRow>& table,
                                     platform::SocketOwners& owners,
                                     const platform::ProcessControl& processes,
                                     platform::ProgramIcons* icons, bool showAddresses) {
    ConnectionSnapshot s;
    // The list's table is within its bound; a whole table (--print) gets a slot per row.
    s.TcpConnections = TcpConnectionArray(std::max(TcpConnectionSlots, table.size()));
    copyTcpTable(table, owners, s.TcpConnections);
    const std::size_t listed = table.size();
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
        item.remoteHost =
            showAddresses ? AddrToString(row.RemoteAddr, row.Family) : ResolvingPlaceholder;
        item.remotePort = QString::number(PortToNumber(row.RemotePort));
        item.state = StateText(row);
        item.tag = int(i);
        item.key = connectionKey(row);
        item.closing = isClosing(row);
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

void prepareApply(ConnectionSnapshot& snapshot, const QVector<ConnectionItem>& shown,
                  quint64 shownRevision, const QHash<QString, QString>& hostNames,
                  bool showAddresses) {
    // Names already found this run are shown at once; only new addresses wait.
    if (!showAddresses && !hostNames.isEmpty())
        for (ConnectionItem& item : snapshot.items) {
            const TcpConnectionRow& row = snapshot.TcpConnections.at(std::size_t(item.tag));
            const auto known = hostNames.constFind(AddrToString(row.RemoteAddr, row.Family));
            if (known != hostNames.constEnd())
                item.remoteHost = *known;
        }
    snapshot.merge = planListMerge(shown, snapshot.items);
    snapshot.merge->revision = shownRevision;
}

ConnectionMonitor::ConnectionMonitor(Services services, ConnectionListModel& model, QString logsDir,
                                     AppListPlace appList, QObject* parent)
    : QObject(parent), services_(services), model_(model), logsDir_(std::move(logsDir)),
      appListPlace_(std::move(appList)), stack_(services.tcpTable, services.socketOwners),
      connections_(emptyTcpConnections()), eventLog_(logsDir_) {
    // One worker: a rebuild's gather and its host names run one after the other.
    pool_.setMaxThreadCount(1);
    connect(&gatherWatcher_, &QFutureWatcherBase::finished, this, [this] {
        if (!stopping_)
            applyGathered(gatherWatcher_.result());
    });
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, &ConnectionMonitor::takeEndedConnections);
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

void ConnectionMonitor::rememberUids(const std::vector<platform::TcpTableRow>& rows) {
    // The users of the sockets of this dump and the one before: what an announcement of
    // their end does not say.
    QHash<std::uint64_t, std::uint32_t> current;
    current.reserve(qsizetype(rows.size()));
    for (const platform::TcpTableRow& r : rows)
        current.insert(r.cookie, r.uid);
    knownUids_ = current;
    for (auto it = lastUids_.cbegin(); it != lastUids_.cend(); ++it)
        knownUids_.insert(it.key(), it.value());
    lastUids_ = std::move(current);
}

platform::EndWatchStatus ConnectionMonitor::watchEndedConnections() {
    return services_.tcpTable.watchEndedSockets();
}

void ConnectionMonitor::takeEndedConnections() {
    platform::EndedSockets taken = services_.tcpTable.takeEndedSockets(MaxEndedTaken);
    for (std::size_t p = 0; p < endedTotals_.size(); ++p)
        endedTotals_[p] = std::max(endedTotals_[p], taken.total[p]);
    if (!toldEnded_.empty()) {
        QSet<std::uint64_t> told;
        for (const platform::TcpTableRow& r : toldEnded_)
            told.insert(r.cookie);
        for (const platform::TcpTableRow& r : taken.sockets)
            if (!told.contains(r.cookie))
                toldEnded_.push_back(r);
        taken.sockets = std::exchange(toldEnded_, {});
    }
    if (!ListActive) {
        waitingForProgram_.clear();
        return;
    }
    QHash<std::uint64_t, QString> programs = knownPrograms_;
    for (const auto* told : {&lastEventPrograms_, &eventPrograms_})
        for (auto it = told->cbegin(); it != told->cend(); ++it)
            programs.insert(it.key(), it.value());
    waitForPrograms(taken.sockets, programs);
    if (taken.sockets.empty())
        return;
    const FoldedEnded folded =
        foldEnded(taken.sockets, listedCookies_, programs, knownUids_, MaxEndedPerTick);
    const bool appWatch = AppWatch && AppWatch();
    if (appWatch || chelog_) {
        // Each socket on its own: the alert counts connections, the log has a line for each.
        const QDateTime at = now();
        for (platform::TcpTableRow r : taken.sockets) {
            const bool listed = r.cookie != 0 && listedCookies_.contains(r.cookie);
            if (r.uid == platform::UnknownUid)
                r.uid = knownUids_.value(r.cookie, platform::UnknownUid);
            EndedConnection e;
            e.row = connectionRowOf(r, programs.value(r.cookie));
            // Only a program known from an earlier rebuild or an event can be named, and so
            // alerted; a listed one was alerted by its rebuild.
            if (appWatch && !listed && !e.row.ProgramPath.isEmpty())
                alertFor(listedProgramName(e.row.ProgramPath), e.row.ProgramPath, e.row, at);
            if (chelog_)
                eventLog_.ended(connectionId(r), toldColumns(endedProgramName(e), e.row), at);
        }
        if (chelog_)
            flushApplicationLog();
    }
    if (!folded.connections.isEmpty())
        emit endedConnections(folded.connections);
}

void ConnectionMonitor::waitForPrograms(std::vector<platform::TcpTableRow>& sockets,
                                        const QHash<std::uint64_t, QString>& programs) {
    if (waitingForProgram_.empty() && !eventsRunning_)
        return;
    const auto now = pollClock ? pollClock() : TcpChangeWatch::Clock::now();
    const auto named = [&](const platform::TcpTableRow& r) {
        return r.cookie == 0 || programs.contains(r.cookie) || listedCookies_.contains(r.cookie);
    };
    // The ones that waited ended first, and go first.
    std::vector<platform::TcpTableRow> ready;
    std::vector<WaitingEnded> waiting;
    for (const WaitingEnded& w : waitingForProgram_) {
        if (!eventsRunning_ || named(w.row) || now - w.since >= WaitForProgram)
            ready.push_back(w.row);
        else
            waiting.push_back(w);
    }
    for (const platform::TcpTableRow& r : sockets) {
        if (!eventsRunning_ || named(r) || waiting.size() >= MaxEndedTaken)
            ready.push_back(r);
        else
            waiting.push_back({r, now});
    }
    sockets = std::move(ready);
    waitingForProgram_ = std::move(waiting);
    if (waitingForProgram_.empty()) {
        waitTimer_.stop();
    } else if (!waitTimer_.isActive()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            waitingForProgram_.front().since + WaitForProgram - now);
        waitTimer_.start(std::max(left, std::chrono::milliseconds(1)));
    }
}

void ConnectionMonitor::connectionTold(const TcpConnectionRow& row) {
    if (row.ProgramPath.isEmpty())
        return;
    const QString name = listedProgramName(row.ProgramPath);
    if (AppWatch && AppWatch())
        alertFor(name, row.ProgramPath, row);
    if (chelog_)
        eventLog_.opened(connectionId(row), toldColumns(name, row), now());
}

void ConnectionMonitor::foreignConnectionTold(const TcpConnectionRow& row, std::uint64_t netns,
                                              const QString& place) {
    if (row.ProgramPath.isEmpty())
        return;
    const QString name = listedProgramName(row.ProgramPath);
    if (AppWatch && AppWatch())
        alertFor(name, row.ProgramPath, row, {}, netns, place);
    if (chelog_)
        eventLog_.opened(connectionId(row), toldColumns(name, row), now());
}

void ConnectionMonitor::foreignConnectionEnded(const TcpConnectionRow& row) {
    if (!chelog_)
        return;
    const QString name =
        row.ProgramPath.isEmpty() ? UnknownProgram : listedProgramName(row.ProgramPath);
    eventLog_.ended(connectionId(row), toldColumns(name, row), now());
}

void ConnectionMonitor::flushApplicationLog() {
    if (eventLog_.pendingLines() > 0)
        eventLog_.flush(now());
}

void ConnectionMonitor::endRun() {
    unregistered_.clear();
    emit runEnded();
}

void ConnectionMonitor::setChelog(bool checked) {
    if (checked == chelog_)
        return;
    chelog_ = checked;
    if (!checked) {
        eventLog_.clear();
        return;
    }
    if (ListActive && !refreshing_ && model_.rowCount() > 0)
        WriteApplicationLog();
}

QDateTime ConnectionMonitor::now() const {
    return clock ? clock() : QDateTime::currentDateTime();
}

QStringList ConnectionMonitor::toldColumns(const QString& program, const TcpConnectionRow& row) {
    return {program,
            QString::number(PortToNumber(row.LocalPort)),
            AddrToString(row.RemoteAddr, row.Family),
            QString::number(PortToNumber(row.RemotePort)),
            StateText(row),
            row.ProgramPath};
}

void ConnectionMonitor::rememberEventPrograms(QHash<std::uint64_t, QString> programs) {
    lastEventPrograms_ = std::move(eventPrograms_);
    eventPrograms_ = std::move(programs);
}

void ConnectionMonitor::addToldEnded(std::vector<platform::TcpTableRow> rows) {
    if (toldEnded_.size() + rows.size() > MaxEndedTaken)
        rows.resize(MaxEndedTaken - std::min(MaxEndedTaken, toldEnded_.size()));
    toldEnded_.insert(toldEnded_.end(), rows.begin(), rows.end());
}

void ConnectionMonitor::setPaused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    waitTimer_.stop();
    waitingForProgram_.clear();
    toldEnded_.clear();
    if (paused)
        return;
    // What ended while stopped is not told now.
    const platform::EndedSockets spent = services_.tcpTable.takeEndedSockets(MaxEndedTaken);
    for (std::size_t p = 0; p < endedTotals_.size(); ++p)
        endedTotals_[p] = std::max(endedTotals_[p], spent.total[p]);
    // A rebuild asked for meanwhile reads the table first: it has changed since.
    if (std::exchange(rebuildWhenResumed_, false) && ListActive && !polling_ && !refreshing_)
        pollTable(true);
}

void ConnectionMonitor::NotOnline(bool online, bool changed) {
    if (paused_)
        return;
    // Beside the poll: the announcements are gathered by the source's own thread, and
    // taking them costs a swap.
    takeEndedConnections();
    if (refreshing_ || polling_)
        return;
    if (online && !ListActive) {
        ListActive = true;
        emit listSwitched(true);
        if (changed)
            pollTable(true);
    } else if (online) {
        pollTable(changed);
    } else if (ListActive) {
        model_.clear();
        ListActive = false;
        emit listSwitched(false);
    }
}

void ConnectionMonitor::pollTable(bool changed) {
    const auto now = pollClock ? pollClock() : TcpChangeWatch::Clock::now();
    auto mark = services_.tcpTable.changeMark();
    if (!changed && !changeWatch_.needsDump(mark, now))
        return; // the same row count as the last dump
    polling_ = true;
    pollTold_ = changed;
    pollMark_ = mark;
    pollStart_ = now;
    platform::TcpTableSource& source = services_.tcpTable;
    readWatcher_.setFuture(
        QtConcurrent::run(&readPool_, [&source] { return readForPoll(source); }));
}

void ConnectionMonitor::applyPolled(std::optional<platform::TcpTableCount> read) {
    polling_ = false;
    if (paused_) {
        changeWatch_.failed(); // the first poll after the start dumps
        return;
    }
    if (refreshing_) {
        // A rebuild started meanwhile (the host check box) copies the older snapshot: the
        // table is not read while one runs, so this read is dropped and the next poll dumps.
        changeWatch_.failed();
        if (pollTold_)
            emit toldChangeMissed();
        return;
    }
    if (read) {
        changeWatch_.dumped(pollMark_, pollStart_);
        rememberUids(read->rows);
    } else {
        changeWatch_.failed();
        if (pollTold_)
            emit toldChangeMissed();
    }
    // A change the events told is rebuilt even when the row count came out the same.
    const bool dumped = read.has_value();
    if ((stack_.applyRead(std::move(read)) || (pollTold_ && dumped)) && ListActive)
        RefreshList();
}

void ConnectionMonitor::RefreshList() {
    if (refreshing_)
        return;
    if (paused_) {
        rebuildWhenResumed_ = true;
        return;
    }
    refreshing_ = true;
    // The list stays as it is until the new lines are applied as a change of it.
    TcpTableSnapshot snapshot = stack_.snapshot();
    if (!snapshot)
        snapshot = std::make_shared<const std::vector<platform::TcpTableRow>>();
    platform::SocketOwners& owners = services_.socketOwners;
    const platform::ProcessControl& processes = services_.processes;
    platform::ProgramIcons* icons = services_.programIcons;
    const bool showAddresses = resolveHost_;
    // The lines shown and the names found, as they are now: nothing changes them while a
    // rebuild runs but a sort, which makes the model pair the lines itself.
    const QVector<ConnectionItem> shown = model_.items();
    const quint64 revision = model_.revision();
    const QHash<QString, QString> names = hostNames_;
    const LeftOutRows leftOut = stack_.leftOut();
    gatherWatcher_.setFuture(
        QtConcurrent::run(&pool_, [snapshot, &owners, &processes, icons, showAddresses, shown,
                                   revision, names, leftOut] {
            ConnectionSnapshot s =
                gatherConnections(*snapshot, owners, processes, icons, showAddresses);
            s.leftOut = leftOut;
            prepareApply(s, shown, revision, names, showAddresses);
            return s;
        }));
}

void ConnectionMonitor::applyGathered(ConnectionSnapshot snapshot) {
    if (paused_) {
        // Stopped while it gathered: the list stays as it was, and is rebuilt at the start.
        refreshing_ = false;
        rebuildWhenResumed_ = true;
        return;
    }
    connections_ = std::move(snapshot.TcpConnections);
    listedCookies_.clear();
    QHash<std::uint64_t, QString> current;
    for (const ConnectionItem& item : snapshot.items) {
        const TcpConnectionRow& row = connections_.at(std::size_t(item.tag));
        listedCookies_.insert(row.Cookie);
        if (!row.ProgramPath.isEmpty())
            current.insert(row.Cookie, row.ProgramPath);
    }
    // A program seen in the rebuild before stays known for a socket that has left the list
    // since; two rebuilds' worth at most.
    knownPrograms_ = current;
    for (auto it = lastPrograms_.cbegin(); it != lastPrograms_.cend(); ++it)
        if (!knownPrograms_.contains(it.key()))
            knownPrograms_.insert(it.key(), it.value());
    lastPrograms_ = std::move(current);
    // The model keeps its lines sorted and changes only what changed; icons come from its
    // decoration provider.
    QVector<ConnectionItem> spent =
        model_.updateItems(std::move(snapshot.items), snapshot.merge ? &*snapshot.merge : nullptr);
    model_.setLeftOut(snapshot.leftOut);
    // Thousands of strings: freed on the worker, before it looks up names.
    (void)QtConcurrent::run(&pool_, [spent = std::move(spent)]() mutable { spent.clear(); });
    ResolveRemoteHosts();
}

void ConnectionMonitor::rememberHostName(const QString& address, const QString& host) {
    if (hostNames_.size() >= MaxHostNames && !hostNames_.contains(address)) {
        // Full: keep the names of the addresses listed now, which fit, and drop the rest.
        QHash<QString, QString> listed;
        for (const ConnectionItem& item : model_.items()) {
            if (item.ended)
                continue;
            const TcpConnectionRow& row = connections_.at(std::size_t(item.tag));
            const QString a = AddrToString(row.RemoteAddr, row.Family);
            const auto known = hostNames_.constFind(a);
            if (known != hostNames_.constEnd())
                listed.insert(a, *known);
        }
        hostNames_ = std::move(listed);
    }
    hostNames_.insert(address, host);
}

void ConnectionMonitor::ResolveRemoteHosts() {
    if (resolveHost_ || !CheckDictionary || model_.rowCount() == 0) {
        finishRefresh();
        return;
    }
    // Each address not named yet, once, with the tags of its lines in list order.
    QVector<std::pair<QString, QVector<int>>> work;
    QHash<QString, qsizetype> at;
    for (const ConnectionItem& item : model_.items()) {
        if (item.ended)
            continue;
        const TcpConnectionRow& row = connections_.at(std::size_t(item.tag));
        const QString address = AddrToString(row.RemoteAddr, row.Family);
        if (hostNames_.contains(address))
            continue;
        const auto seen = at.constFind(address);
        if (seen != at.constEnd()) {
            work[*seen].second.append(item.tag);
            continue;
        }
        at.insert(address, work.size());
        work.append({address, {item.tag}});
    }
    auto lookup = CheckDictionary;
    (void)QtConcurrent::run(&pool_, [this, work = std::move(work), lookup] {
        for (const auto& entry : work) {
            if (stopping_)
                return;
            // Checked while the names come in: the rest keep the placeholder.
            if (resolveHostNow_)
                continue;
            const QString host = lookup(entry.first);
            QMetaObject::invokeMethod(
                this,
                [this, address = entry.first, tags = entry.second, host] {
                    if (!host.isEmpty())
                        rememberHostName(address, host);
                    for (int tag : tags)
                        model_.setRemoteHost(model_.rowOfTag(tag), host);
                },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, [this] { finishRefresh(); }, Qt::QueuedConnection);
    });
}

void ConnectionMonitor::finishRefresh() {
    // Stopped while the names came in: no alert and no log line.
    const bool quiet = paused_;
    if (!quiet && AppWatch && AppWatch())
        AlertUnregisteredApps();
    refreshing_ = false;
    if (!quiet && chelog_)
        WriteApplicationLog();
    emit refreshFinished();
}

void ConnectionMonitor::AlertUnregisteredApps() {
    // A connection that stays listed is counted once; the program alerts at its first.
    unregistered_.nextGeneration();
    const QDateTime at = now();
    for (const ConnectionItem& item : model_.items())
        if (!item.ended) // held on the screen after its connection ended: no table slot
            alertFor(item.text, item.path, connections_.at(std::size_t(item.tag)), at);
}

void ConnectionMonitor::alertFor(const QString& name, const QString& path,
                                 const TcpConnectionRow& row, const QDateTime& when,
                                 std::uint64_t netns, const QString& place) {
    if (name == UnknownProgram)
        return;
    AppDictionary& apps = AppList();
    if (apps.contains(name)) {
        unregistered_.registered(name);
        return;
    }
    const QDateTime at = when.isValid() ? when : now();
    const UnregisteredPrograms::Seen seen =
        unregistered_.see({name, path, netns, place}, connectionId(row), at);
    if (seen.first) {
        const QString text =
            place.isEmpty() ? applicationAlertText(name) : foreignApplicationAlertText(name, place);
        emit unregisteredProgram(name, path, text, protocolName(row.Protocol),
                                 AddrToString(row.RemoteAddr, row.Family),
                                 QString::number(PortToNumber(row.RemotePort)));
        if (place.isEmpty())
            apps.CheckDictionary2(name);
        else if (Appview)
            Appview(text);
    }
    if (seen.counted)
        emit unregisteredConnections(name, path, seen.place, qulonglong(seen.count), seen.firstTime,
                                     at);
}

void ConnectionMonitor::WriteApplicationLog() {
    // What changed since the last list: its new connections, and the ended ones.
    QList<std::pair<ConnectionId, QStringList>> rows;
    rows.reserve(model_.rowCount());
    for (const ConnectionItem& item : model_.items())
        if (!item.ended)
            rows.append({connectionId(connections_.at(std::size_t(item.tag))), itemColumns(item)});
    const QDateTime at = now();
    eventLog_.listed(rows, at);
    eventLog_.flush(at);
}

} // namespace zw::connections
