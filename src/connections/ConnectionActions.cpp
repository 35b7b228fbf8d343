/*
 * Carries out what the user asks of a clicked connection: cutting it, ending its program,
 * registering the program or showing its file's properties. selectItem copies the clicked line
 * into selection_, and the actions work from that copy; cut and end first check through listed()
 * that the connection is still in the monitor's table. Both then make their blocking call on pool_
 * and queue the outcome back to this object, where the running flag is cleared, the result
 * recorded, the message shown and the finished signal emitted, in that order. The running flags
 * drop a second request of the same kind while one is under way.
 */
#include "ConnectionActions.h"
#include "ActionRecord.h"
#include "ConnectionListMerge.h"
#include "ConnectionMonitor.h"
#include "ModlLoadProcess.h"

#include <QCoreApplication>
#include <QPointer>

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace zw::connections {
namespace {
// A free function has no tr() of its own, so the context is spelled out. It has to equal the
// class's qualified name for these texts to share a translation context with the class's tr()
// calls.
QString subject() {
    return QCoreApplication::translate("zw::connections::ConnectionActions", " アプリケーション：");
}
} // namespace

QString cutMessage(const QString& name, bool ok) {
    return subject() + name +
           (ok ? QCoreApplication::translate("zw::connections::ConnectionActions",
                                             " の切断処理に成功しました。")
               : QCoreApplication::translate("zw::connections::ConnectionActions",
                                             " の切断処理に失敗しました。"));
}

QString cutGoneMessage(const QString& name) {
    return cutMessage(name, false) + QLatin1Char('\n') +
           QCoreApplication::translate("zw::connections::ConnectionActions",
                                       "選択した接続はすでに終了しています。");
}

QString endMessage(const QString& name, bool ok) {
    return subject() + name +
           (ok ? QCoreApplication::translate("zw::connections::ConnectionActions",
                                             "の終了処理に成功しました。")
               : QCoreApplication::translate("zw::connections::ConnectionActions",
                                             " の終了処理に失敗しました。"));
}

QString registerMessage(const QString& name, bool ok) {
    return subject() + name +
           (ok ? QCoreApplication::translate("zw::connections::ConnectionActions",
                                             "の登録に成功しました。")
               : QCoreApplication::translate("zw::connections::ConnectionActions",
                                             " の登録に失敗しました。"));
}

// Sorts the owner into root, another user or neither, and adds a warning for the first two. With
// userId 1000, owner 0 sets rootsProcess, owner 1001 sets othersProcess and owner 1000 sets
// neither.
EndQuestion endQuestion(const Selection& selection, std::optional<std::uint32_t> userId) {
    EndQuestion q;
    q.name = selection.itemText;
    q.path = selection.SelectedPath;
    q.pid = selection.SelectedPid;
    q.ownerUid = selection.row.Uid;
    // An unknown owner sets neither flag, so the question then carries no warning.
    const bool ownerKnown = q.ownerUid != platform::UnknownUid;
    q.rootsProcess = ownerKnown && q.ownerUid == 0;
    // Root is left out here, so at most one flag is set. Without a userId, an owner other than
    // root cannot be told from the asking user and gets no warning.
    q.othersProcess = ownerKnown && !q.rootsProcess && userId && *userId != q.ownerUid;
    // One arg() call with three strings replaces the markers in a single pass, so a "%3" inside a
    // file name stays as it is. Chained calls would replace it.
    q.text = ConnectionActions::tr("次のアプリケーションを終了しますか？\n\n"
                                   "アプリケーション : %1\nパス : %2\nPID : %3")
                 .arg(q.name, q.path, QString::number(q.pid));
    if (q.rootsProcess)
        q.text += QStringLiteral("\n\n") +
                  ConnectionActions::tr("このプログラムは管理者(root)のものです。"
                                        "終了するとシステムやサービスが止まることがあります。");
    else if (q.othersProcess)
        q.text +=
            QStringLiteral("\n\n") +
            ConnectionActions::tr("このプログラムは他のユーザ(UID %1)のものです。").arg(q.ownerUid);
    return q;
}

ConnectionActions::ConnectionActions(ConnectionMonitor& monitor, platform::TcpTableSource& tcpTable,
                                     platform::ProcessControl& processes,
                                     platform::FileProperties* properties, QObject* parent)
    : QObject(parent), monitor_(monitor), tcpTable_(tcpTable), processes_(processes),
      properties_(properties) {
    // With one thread, a cut and an end asked for together run one after the other.
    pool_.setMaxThreadCount(1);
}

ConnectionActions::~ConnectionActions() {
    // The workers use this object and the references it holds, so they must finish first. Results
    // they have queued by then are discarded with the object: no message or signal follows.
    pool_.waitForDone();
}

void ConnectionActions::tell(const QString& text) {
    if (inform)
        inform(text);
}

void ConnectionActions::recordAction(log::ActionKind action, log::ActionResult result,
                                     const QString& name, const TcpConnectionRow& row) {
    if (record)
        record(actionEvent(action, result, name, row));
}

// Looks the row up by identity and not by index, since a rebuild may move it to another place in
// the table.
bool ConnectionActions::listed(const TcpConnectionRow& row) const {
    const TcpConnectionArray& rows = monitor_.TcpConnections();
    return std::any_of(rows.begin(), rows.end(),
                       [&row](const TcpConnectionRow& r) { return sameConnection(r, row); });
}

bool ConnectionActions::selectionListed() const {
    return listed(selection_.row);
}

int ConnectionActions::selectionModelRow() const {
    const ConnectionListModel& model = monitor_.model();
    const TcpConnectionArray& rows = monitor_.TcpConnections();
    for (int i = 0; i < model.rowCount(); ++i) {
        const int tag = model.item(i).tag;
        // A line whose tag is negative or beyond the table has no row to compare and is passed
        // over: with 5 rows, only tags 0 to 4 are looked up.
        if (tag >= 0 && std::size_t(tag) < rows.size() &&
            sameConnection(rows[std::size_t(tag)], selection_.row))
            return i;
    }
    // Ended, its line is still shown until the user moves on.
    return selection_.row.isEmpty() ? -1 : model.endedRowOf(connectionKey(selection_.row));
}

bool ConnectionActions::selectItem(int modelRow) {
    const ConnectionListModel& model = monitor_.model();
    if (modelRow < 0 || modelRow >= model.rowCount())
        return false;
    const ConnectionItem& item = model.item(modelRow);
    // The line of an ended connection names no slot: it stands for the connection clicked
    // before, and for nothing else.
    if (item.ended)
        return !selection_.row.isEmpty() && item.key == connectionKey(selection_.row);
    const TcpConnectionArray& rows = monitor_.TcpConnections();
    // Built aside and assigned whole, so no field of the previous click survives in the new
    // selection.
    Selection s;
    s.SelectedRow = item.tag;
    // A tag outside the table leaves the default row in place; the line is still selected and true
    // returned.
    if (item.tag >= 0 && std::size_t(item.tag) < rows.size())
        s.row = rows[std::size_t(item.tag)];
    s.SelectedPath = s.row.ProgramPath;
    s.SelectedPid = s.row.ProcessId;
    s.SelectedStart = s.row.ProcessStart;
    s.itemText = item.text;
    s.itemPath = item.path;
    selection_ = s;
    return true;
}

QString ConnectionActions::selectedName() const {
    return GetFileNameFromPath(selection_.SelectedPath);
}

ConnectionActions::MenuState ConnectionActions::menuState() const {
    const QString name = selectedName();
    MenuState m;
    m.closeConnection = tr("切断する : ") + name;
    m.closeProgram = tr("アプリケーションを閉じる : ") + name;
    m.appListAdd = tr("アプリケーションを登録する : ") + name;
    // Follows the path alone: a connection whose program path is not known offers nothing to end.
    m.closeProgramEnabled = !selection_.SelectedPath.isEmpty();
    // A UDP socket has no connection to cut.
    m.closeConnectionEnabled = selection_.row.Protocol == platform::Protocol::Tcp;
    return m;
}

// The state is DeleteTcb whatever the listed row said, so callers must not read the connection's
// real state from the result. The cookie goes along with the addresses and ports to tell this
// socket from a later one on the same tuple.
platform::TcpTableRow tableRowOf(const TcpConnectionRow& row) {
    platform::TcpTableRow r;
    r.state = platform::TcpState::DeleteTcb;
    r.localAddr = row.LocalAddr;
    r.localPort = row.LocalPort;
    r.remoteAddr = row.RemoteAddr;
    r.remotePort = row.RemotePort;
    r.cookie = row.Cookie;
    r.uid = row.Uid;
    r.family = row.Family;
    r.protocol = row.Protocol;
    return r;
}

// Works from its argument and not from selection_, because CloseConnection runs it on the worker
// while the user may click another line.
bool ConnectionActions::DeleteTcpConnection(const TcpConnectionRow& row) {
    if (row.State.isEmpty() || row.Protocol != platform::Protocol::Tcp)
        return false;
    return tcpTable_.destroyConnection(tableRowOf(row));
}

void ConnectionActions::CloseConnection() {
    if (cutRunning_)
        return;
    // Taken before the worker starts: a click during the cut replaces selection_, yet the result
    // must name the connection that was cut.
    const TcpConnectionRow row = selection_.row;
    const QString name = selectedName();
    const QString listedName = selection_.itemText;
    // A connection that left the table since the click is not cut: its tuple may belong to
    // another socket by now.
    if (!listed(row)) {
        recordAction(log::ActionKind::Cut, log::ActionResult::Failed, listedName, row);
        // An empty row never was a connection, so only a real one that has left the table gets the
        // added explanation.
        tell(row.isEmpty() ? cutMessage(name, false) : cutGoneMessage(name));
        emit connectionCutFinished(false);
        return;
    }
    cutRunning_ = true;
    // Off the UI thread: as an ordinary user the cut waits for the helper and for polkit.
    (void)QtConcurrent::run(&pool_, [this, row, name, listedName] {
        const bool ok = DeleteTcpConnection(row);
        QMetaObject::invokeMethod(
            this,
            [this, ok, name, listedName, row] {
                // Cleared first, so that a cut asked for while the message is open, or by a slot
                // of the finished signal, is not dropped.
                cutRunning_ = false;
                recordAction(log::ActionKind::Cut,
                             ok ? log::ActionResult::Ok : log::ActionResult::Failed, listedName,
                             row);
                tell(cutMessage(name, ok));
                emit connectionCutFinished(ok);
            },
            Qt::QueuedConnection);
    });
}

namespace {

// The names do not map one to one: NotAllowed is recorded as Refused, while the platform's Refused
// is recorded as Failed, like StillRunning.
log::ActionResult endOutcome(platform::EndResult result) {
    switch (result) {
    case platform::EndResult::Ended:
        return log::ActionResult::Ok;
    case platform::EndResult::NotAllowed:
        return log::ActionResult::Refused;
    case platform::EndResult::Refused:
    case platform::EndResult::StillRunning:
        break;
    }
    return log::ActionResult::Failed;
}

} // namespace

void ConnectionActions::CloseProgram() {
    if (endRunning_)
        return;
    // A copy: the question's own event loop lets rebuilds run.
    const Selection s = selection_;
    const QString name = GetFileNameFromPath(s.SelectedPath);
    if (confirmEnd && !confirmEnd(endQuestion(s, userId)))
        return;
    // Tested again because a second call can get in while the question is open. If two questions
    // are answered yes, the first starts its worker and the second stops here.
    if (endRunning_)
        return;
    // Ended only while the clicked connection is still listed: its pid may have passed to
    // another program since.
    if (!listed(s.row)) {
        recordAction(log::ActionKind::End, log::ActionResult::Failed, s.itemText, s.row);
        tell(endMessage(name, false));
        emit programEndFinished(false);
        return;
    }
    endRunning_ = true;
    // The owner as it was listed: a process that took its pid since is never signalled.
    platform::ProgramTarget target{s.SelectedPid, std::nullopt, s.SelectedPath, std::nullopt};
    // 0 means the start is unknown; the target then carries no start time instead of a false one.
    if (s.SelectedStart != 0)
        target.startTime = s.SelectedStart;
    // The helper ends another user's process only while it holds this connection.
    if (s.row.Cookie != 0)
        target.connection = tableRowOf(s.row);
    // Read here on the caller's thread, so the worker does not touch a public member that may be
    // changed meanwhile.
    const auto grace = endGrace;
    // The destructor waits for this worker, so it may post to this object.
    (void)QtConcurrent::run(&pool_, [this, target, name, grace, s] {
        const log::ActionResult result = endOutcome(processes_.endProgram(target, grace));
        QMetaObject::invokeMethod(
            this,
            [this, result, name, s] {
                endRunning_ = false;
                // A refusal counts as a failure in the message and the signal; only the record
                // keeps the two apart.
                const bool ok = result == log::ActionResult::Ok;
                recordAction(log::ActionKind::End, result, s.itemText, s.row);
                tell(endMessage(name, ok));
                emit programEndFinished(ok);
            },
            Qt::QueuedConnection);
    });
}

// Runs at once on the calling thread and does not ask whether the connection is still listed,
// since what is registered is the program's text in the list. The message names the file of the
// selected path instead, so the two names can differ.
void ConnectionActions::AppListAdd() {
    const bool ok = monitor_.AppList().WriteCache2(selection_.itemText);
    recordAction(log::ActionKind::Register, ok ? log::ActionResult::Ok : log::ActionResult::Failed,
                 selection_.itemText, selection_.row);
    tell(registerMessage(selectedName(), ok));
}

void ConnectionActions::openProperties() {
    if (!selection_.itemPath.isEmpty())
        ShowFileProperties(selection_.itemPath);
}

void ConnectionActions::ShowFileProperties(const QString& path) {
    if (path.isEmpty())
        return;
    // The copy settles the fallback at the time of the request: replacing showOwnProperties later
    // does not alter a request already made.
    auto own = showOwnProperties;
    if (!properties_) {
        if (own)
            own(path);
        return;
    }
    // Should the answer come after this object is destroyed, self is null and the fallback window
    // is not opened.
    QPointer<ConnectionActions> self(this);
    properties_->showItemProperties(path, [self, own, path](bool shown) {
        if (self && !shown && own)
            own(path);
    });
}

} // namespace zw::connections
