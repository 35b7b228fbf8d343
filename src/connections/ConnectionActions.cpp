#include "ConnectionActions.h"
#include "ConnectionMonitor.h"
#include "ModlLoadProcess.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace zw::connections {
namespace {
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

ConnectionActions::ConnectionActions(ConnectionMonitor& monitor, platform::TcpTableSource& tcpTable,
                                     platform::ProcessControl& processes,
                                     platform::FileProperties* properties, QObject* parent)
    : QObject(parent), monitor_(monitor), tcpTable_(tcpTable), processes_(processes),
      properties_(properties) {
    pool_.setMaxThreadCount(1);
}

ConnectionActions::~ConnectionActions() {
    pool_.waitForDone();
}

void ConnectionActions::tell(const QString& text) {
    if (inform)
        inform(text);
}

void ConnectionActions::selectItem(int modelRow) {
    const ConnectionListModel& model = monitor_.model();
    if (modelRow < 0 || modelRow >= model.rowCount())
        return;
    const ConnectionItem& item = model.item(modelRow);
    const TcpConnectionArray& rows = monitor_.TcpConnections();
    Selection s;
    s.SelectedRow = item.tag;
    if (item.tag >= 0 && std::size_t(item.tag) < rows.size())
        s.row = rows[std::size_t(item.tag)];
    s.SelectedPath = s.row.ProgramPath;
    s.SelectedPid = s.row.ProcessId;
    s.SelectedStart = s.row.ProcessStart;
    s.itemText = item.text;
    s.itemPath = item.path;
    selection_ = s;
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
    m.closeProgramEnabled = !selection_.SelectedPath.isEmpty();
    // A UDP socket has no connection to cut.
    m.closeConnectionEnabled = selection_.row.Protocol == platform::Protocol::Tcp;
    return m;
}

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

bool ConnectionActions::DeleteTcpConnection(const TcpConnectionRow& row) {
    if (row.State.isEmpty() || row.Protocol != platform::Protocol::Tcp)
        return false;
    return tcpTable_.destroyConnection(tableRowOf(row));
}

void ConnectionActions::CloseConnection() {
    if (cutRunning_)
        return;
    cutRunning_ = true;
    const TcpConnectionRow row = selection_.row;
    const QString name = selectedName();
    // Off the UI thread: as an ordinary user the cut waits for the helper and for polkit.
    (void)QtConcurrent::run(&pool_, [this, row, name] {
        const bool ok = DeleteTcpConnection(row);
        QMetaObject::invokeMethod(
            this,
            [this, ok, name] {
                cutRunning_ = false;
                tell(cutMessage(name, ok));
                emit connectionCutFinished(ok);
            },
            Qt::QueuedConnection);
    });
}

void ConnectionActions::CloseProgram() {
    if (endRunning_)
        return;
    endRunning_ = true;
    // The owner as it was listed: a process that took its pid since is never signalled.
    platform::ProgramTarget target{selection_.SelectedPid, std::nullopt, selection_.SelectedPath,
                                   std::nullopt};
    if (selection_.SelectedStart != 0)
        target.startTime = selection_.SelectedStart;
    // The helper ends another user's process only while it holds this connection.
    if (selection_.row.Cookie != 0)
        target.connection = tableRowOf(selection_.row);
    const QString name = selectedName();
    const auto grace = endGrace;
    // The destructor waits for this worker, so it may post to this object.
    (void)QtConcurrent::run(&pool_, [this, target, name, grace] {
        const bool ok = processes_.endProgram(target, grace) == platform::EndResult::Ended;
        QMetaObject::invokeMethod(
            this,
            [this, ok, name] {
                endRunning_ = false;
                tell(endMessage(name, ok));
                emit programEndFinished(ok);
            },
            Qt::QueuedConnection);
    });
}

void ConnectionActions::AppListAdd() {
    const bool ok = monitor_.AppList().WriteCache2(selection_.itemText);
    tell(registerMessage(selectedName(), ok));
}

void ConnectionActions::openProperties() {
    if (!selection_.itemPath.isEmpty())
        ShowFileProperties(selection_.itemPath);
}

void ConnectionActions::ShowFileProperties(const QString& path) {
    if (path.isEmpty())
        return;
    auto own = showOwnProperties;
    if (!properties_) {
        if (own)
            own(path);
        return;
    }
    QPointer<ConnectionActions> self(this);
    properties_->showItemProperties(path, [self, own, path](bool shown) {
        if (self && !shown && own)
            own(path);
    });
}

} // namespace zw::connections
