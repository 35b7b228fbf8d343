/*
 * Feeds share and application alerts into one history, writes closed rounds to file and opens the
 * window that lists them. Share alerts arrive through a callback and their round closes with the
 * monitor's tick; application alerts arrive as counts and their round closes when the run ends.
 * The history's roundClosed signal leads to write(). The connection watch is optional, so code
 * that needs its monitor asks watching() first.
 */
#include "AlertHistoryBinding.h"
#include "ConnectionsBinding.h"
#include "ShareMonitorBinding.h"

#include "alert/frmAlertHistory.h"
#include "connections/ApplicationLog.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QTableView>

#include <climits>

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
    // Asked once, here: the watch has to be on before this object is built, or its alerts are not
    // connected to the history.
    if (connections_.watching()) {
        connections::ConnectionMonitor& monitor = connections_.monitor();
        // One line per program and run, with its connections counted; another network
        // namespace's program shows that namespace where a share alert shows the user.
        connect(&monitor, &connections::ConnectionMonitor::unregisteredConnections, this,
                [this](const QString& name, const QString& path, const QString& place,
                       qulonglong count, const QDateTime& first, const QDateTime& last) {
                    // The 64-bit count is capped before the cast, so 3,000,000,000 is stored as
                    // 2,147,483,647 and not as a negative int.
                    history_.setCount(AlertKind::Application, name, path,
                                      place.isEmpty() ? QString()
                                                      : QStringLiteral("netns ") + place,
                                      int(std::min<qulonglong>(count, INT_MAX)), first, last);
                });
        connect(&monitor, &connections::ConnectionMonitor::runEnded, this,
                [this] { history_.closeRound(AlertKind::Application); });
    }
    connect(&history_, &alert::AlertHistory::roundClosed, this, &AlertHistoryBinding::write);
}

AlertHistoryBinding::~AlertHistoryBinding() {
    // Done while roundClosed is still connected, so the last rounds reach write(). That asks
    // connections_ whether to write, so the ConnectionsBinding must outlive this object.
    history_.closeRounds();
    // The window was built on history_ and so goes before it. If a parent has deleted it already,
    // the QPointer is null and this does nothing.
    delete window_;
}

void AlertHistoryBinding::addRegisterAction(alert::frmAlertHistory& window) {
    if (!connections_.watching())
        return;
    // A program the list cannot show (another network namespace, or one already gone) is
    // registered from its alert.
    QTableView* list = window.list();
    auto* add = new QAction(tr("アプリケーションリストに登録"), list);
    add->setObjectName(QStringLiteral("mnuAlertAppListAdd"));
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->addAction(add);
    // Takes table row n as records()[n], so the view must keep the history's own order. The
    // pointer leads into that list and is used at once, never stored, because a later change to
    // the records could leave it dangling.
    const auto selected = [this, list]() -> const alert::AlertRecord* {
        const QModelIndex current = list->currentIndex();
        if (!current.isValid() || current.row() >= int(history_.records().size()))
            return nullptr;
        const alert::AlertRecord& r = history_.records()[std::size_t(current.row())];
        return r.kind == alert::AlertKind::Application ? &r : nullptr;
    };
    const auto follow = [add, selected] { add->setEnabled(selected() != nullptr); };
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, add, follow);
    // No change of the current row has been signalled to the action yet, so its first state is set
    // by hand.
    follow();
    // Looks the record up again, because the records may have changed since the action was last
    // enabled without the current row moving.
    connect(add, &QAction::triggered, this, [this, selected] {
        if (const alert::AlertRecord* r = selected())
            registerProgram(r->subject);
    });
}

void AlertHistoryBinding::registerProgram(const QString& name) {
    if (connections_.watching())
        connections_.monitor().AppList().WriteCache2(name);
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
    // A record without a valid last time gets its own time in the last column, so that column is
    // filled for both kinds of alert.
    for (const alert::AlertRecord& r : records)
        lines.append({r.time,
                      {alert::AlertHistory::kindName(r.kind), r.subject, r.detail, r.user,
                       QString::number(r.count),
                       connections::applicationLogStamp(r.last.isValid() ? r.last : r.time)}});
    connections::writeAlertHistory(logsDir_, now(), lines);
}

void AlertHistoryBinding::bindWindow(shell::frmMain& window) {
    window.openAlertHistory = [this] { open(); };
}

void AlertHistoryBinding::open(QWidget* parent) {
    // The QPointer is null before the first call and again once the window has been deleted;
    // otherwise the same window comes back. The parent therefore counts only when a window is
    // built.
    if (!window_) {
        window_ = new alert::frmAlertHistory(history_, parent);
        addRegisterAction(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace zw::app
