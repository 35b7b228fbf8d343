/*
 * Builds a connection monitor on the watch's platform services, feeds it from the watch's signals
 * and, when a main window is given, ties that window's list, check boxes and menus to it.
 * bindWatch runs before bindWindow, because the second works on the monitor the first made and
 * returns at once when there is none. A poll goes from the watch to the monitor, then the event
 * feed's filter is refreshed, and last the view is enabled or disabled. Column layout and the find
 * bar's box are kept in the per-user store, which each write opens anew by file name and format.
 */
#include "ConnectionsBinding.h"
#include "shell/frmMENU.h"
#include "shell/frmMain.h"

#include "connections/AppDictionary.h"
#include "connections/ConnectionFilterBar.h"
#include "connections/ConnectionIcons.h"
#include "connections/FilePropertiesDialog.h"
#include "connections/PopMenuHandler.h"
#include "connections/SelectedLineHold.h"
#include "connections/frmApp.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace zw::app {
namespace {

// The per-user store's key of the find bar's box that hides closing connections.
const QString HideClosingKey = QStringLiteral("connections/HideClosing");

// The connection list's sort and column widths, kept from one run to the next: the sorted
// column (0 = the first), "ascending" or "descending", and each column's width in pixels.
const QString SortColumnKey = QStringLiteral("connections/SortColumn");
const QString SortOrderKey = QStringLiteral("connections/SortOrder");
const QString ColumnWidthsKey = QStringLiteral("connections/ColumnWidths");

// Puts back the remembered sort and widths, then remembers every change in the store.
// Widths that are not numbers or lie outside what a screen shows are left as they are;
// a column the list no longer has is skipped.
void rememberListLayout(QTreeView* view, const QString& storeFile, QSettings::Format format) {
    QHeaderView* header = view->header();
    {
        // The stored values are applied before the signals below are connected, so putting them
        // back does not write them out again.
        const QSettings store(storeFile, format);
        const QStringList widths = store.value(ColumnWidthsKey).toStringList();
        // Only columns that both the stored list and the header have are touched: with three
        // widths stored and five columns, columns 3 and 4 keep their present width.
        for (int c = 0; c < std::min(int(widths.size()), header->count()); ++c) {
            bool ok = false;
            const int width = widths[c].trimmed().toInt(&ok);
            if (ok && width >= header->minimumSectionSize() && width <= 10000)
                header->resizeSection(c, width);
        }
        bool ok = false;
        // A missing key gives an invalid QVariant, whose toInt clears ok, so a first run keeps the
        // sort the caller has set.
        const int column = store.value(SortColumnKey).toInt(&ok);
        if (ok && column >= 0 && column < header->count()) {
            // Only the exact word "descending" sorts downwards; an empty or unknown value means
            // ascending.
            const QString order = store.value(SortOrderKey).toString();
            view->sortByColumn(column, order == QLatin1String("descending") ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder);
        }
    }
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, view,
                     [storeFile, format](int column, Qt::SortOrder order) {
                         // The lambda outlives this function, so it holds copies of the file name
                         // and format. The store writes its changes back when it goes out of
                         // scope.
                         QSettings store(storeFile, format);
                         store.setValue(SortColumnKey, column);
                         store.setValue(SortOrderKey, order == Qt::DescendingOrder
                                                          ? QStringLiteral("descending")
                                                          : QStringLiteral("ascending"));
                     });
    // A drag resizes a column many times: the widths are written once it has rested.
    auto* settle = new QTimer(view);
    settle->setSingleShot(true);
    settle->setInterval(400);
    QObject::connect(settle, &QTimer::timeout, view, [header, storeFile, format] {
        QStringList widths;
        for (int c = 0; c < header->count(); ++c)
            widths << QString::number(header->sectionSize(c));
        QSettings store(storeFile, format);
        store.setValue(ColumnWidthsKey, widths);
    });
    // Each resize restarts the 400 ms, so a drag that signals every 20 ms leads to one write, 400
    // ms after its last step. The start without arguments must be picked: start(int) would take
    // the signal's first argument, the column index, as the interval.
    QObject::connect(header, &QHeaderView::sectionResized, settle, qOverload<>(&QTimer::start));
}

} // namespace

ConnectionsBinding::ConnectionsBinding(shell::Watch& watch, const QSettings& userStore,
                                       const QString& dataDir, QObject* parent)
    : QObject(parent), watch_(watch) {
    // The model must exist before bindWatch passes it to the monitor. ownModel_ is declared before
    // monitor_, so it is also destroyed after it.
    ownModel_ = std::make_unique<connections::ConnectionListModel>();
    bindWatch(userStore, dataDir, *ownModel_);
}

// Only the file name and format of userStore are kept, as later writes open a store of their own.
// The other constructor leaves the name empty, which turns remembering off.
ConnectionsBinding::ConnectionsBinding(shell::Watch& watch, shell::frmMain& window,
                                       const QSettings& userStore, const QString& dataDir,
                                       QObject* parent)
    : QObject(parent), watch_(watch), userStoreFile_(userStore.fileName()),
      userStoreFormat_(userStore.format()) {
    bindWatch(userStore, dataDir, *window.connectionsModel());
    bindWindow(window);
}

ConnectionsBinding::~ConnectionsBinding() {
    // The poll, pause and clear lambdas use members that are about to go, so they are cut first.
    // QObject's destructor would disconnect them only after the members are destroyed.
    watch_.disconnect(this);
    // The viewer was built on the monitor's application list, so it is unloaded while the monitor
    // still exists. The QPointer is null if the viewer has already been deleted.
    if (viewer_)
        viewer_->unload();
    // The pop-up menu and the actions go before the monitor they act on.
    popMenu_.reset();
    actions_.reset();
}

void ConnectionsBinding::bindWatch(const QSettings& userStore, const QString& dataDir,
                                   connections::ConnectionListModel& model) {
    const platform::Platform& p = watch_.platform();
    // If one of the three services is missing, monitor_ stays null and watching() is false;
    // bindWindow, startConnectionEvents and the two setters test for that.
    if (!p.tcpTable || !p.socketOwners || !p.processes)
        return;
    monitor_ = std::make_unique<connections::ConnectionMonitor>(
        connections::ConnectionMonitor::Services{*p.tcpTable, *p.socketOwners, *p.processes,
                                                 p.programIcons.get(), p.connectionEvents.get()},
        model, watch_.log().logsDir(),
        connections::ConnectionMonitor::AppListPlace{dataDir,
                                                     connections::appListFileSetting(userStore)});
    // The setting is read at each call, so a change takes effect without binding again; only the
    // value 1 counts as on.
    monitor_->AppWatch = [this] { return watch_.settings().AppWatch == 1; };
    // Said once: without the announcements only connections alive at a poll are seen.
    const platform::EndWatchStatus ended = monitor_->watchEndedConnections();
    if (!ended.watching)
        QTextStream(stderr) << "Connections that end between two polls are not seen: "
                            << ended.reason << Qt::endl;
    // The list starts switched on when the PC was online at load; the monitor then
    // switches it with each poll.
    monitor_->ListActive = watch_.onlineAtLoad();
    connect(&watch_, &shell::Watch::connectionListCleared, this,
            [this] { monitor_->ListActive = false; });
    // Stopped, the list, its alerts and its log wait for the next start.
    connect(&watch_, &shell::Watch::connectionPollSwitched, this,
            [this](bool running) { monitor_->setPaused(!running); });
    // A program alerts once per run of the watch.
    connect(&watch_, &shell::Watch::stopping, monitor_.get(),
            &connections::ConnectionMonitor::endRun);
    connect(&watch_, &shell::Watch::connectionPoll, this, [this](bool online) {
        // NotOnline comes first because it may change ListActive, which the last step passes on to
        // the view.
        monitor_->NotOnline(online);
        // The settings may have changed what other namespaces' connections are wanted for.
        if (feed_)
            feed_->updateNamespaceFilter();
        // Empty when there is no main window.
        if (switchView_)
            switchView_(monitor_->ListActive);
    });
}

void ConnectionsBinding::startConnectionEvents(
    std::function<void(const platform::EventSourceStatus&)> said) {
    platform::ConnectionEventSource* source =
        monitor_ ? monitor_->services().connectionEvents : nullptr;
    // Without a source the answer is given at once, on the caller's thread, and the poll interval
    // stays as it is.
    if (!source) {
        if (said)
            said(platform::withoutConnectionEvents());
        return;
    }
    // A second call changes nothing, and its said is dropped.
    if (feed_)
        return;
    feed_ = std::make_unique<connections::ConnectionEventFeed>(*source, *monitor_);
    feed_->online = [this] { return watch_.isOnline(); };
    feed_->active = [this] { return watch_.polling(); };
    // The lambda keeps a raw pointer to an object held by the watch's platform, so the watch must
    // outlive the feed.
    if (const platform::NetworkNamespaces* ns = watch_.platform().namespaces.get()) {
        feed_->ownNetns = ns->ownCookie();
        feed_->namespaceName = [ns](std::uint32_t pid) { return ns->nameOf(pid); };
    }
    // Other namespaces' connections serve only the alerts and the application log.
    feed_->foreignWanted = [this] { return monitor_->AppWatch() || monitor_->chelog(); };
    // Read before the feed can change it, so this is the interval to return to: if it is 5000
    // here, a running source sets CheckEvery's count and a stopped one brings 5000 back.
    const int pollMs = watch_.connectionPollInterval();
    connect(feed_.get(), &connections::ConnectionEventFeed::sourceChanged, this,
            [this, pollMs, said = std::move(said)](const platform::EventSourceStatus& status) {
                watch_.setConnectionPollInterval(
                    status.running ? int(connections::ConnectionEventFeed::CheckEvery.count())
                                   : pollMs);
                if (said)
                    said(status);
            });
    // Started last, so that the callbacks and the status connection are in place before the worker
    // can need them.
    feed_->startInBackground();
}

void ConnectionsBinding::bindWindow(shell::frmMain& window) {
    if (!monitor_)
        return;
    connections::ConnectionIcons::install(monitor_->model());
    QTreeView* view = window.ListView5;
    // The default order; rememberListLayout replaces it further down when a valid sort is stored.
    view->sortByColumn(0, Qt::AscendingOrder);
    // Switched off, the list is empty and takes no clicks.
    switchView_ = [view](bool on) { view->setEnabled(on); };
    // bindWatch set ListActive before there was a view to switch, so the present state is applied
    // here.
    switchView_(monitor_->ListActive);
    // Qt calls slots in the order they were connected, so bindWatch's lambda has already cleared
    // ListActive when this one runs.
    connect(&watch_, &shell::Watch::connectionListCleared, this, [this] { switchView_(false); });
    connect(monitor_.get(), &connections::ConnectionMonitor::listSwitched, view,
            &QWidget::setEnabled);

    // The signals below report only later changes, so the boxes' present state is copied first.
    monitor_->setResolveHostchk(window.ResolveHostchk->isChecked());
    monitor_->setChelog(window.chelog->isChecked());
    // clicked is not sent for a setChecked in code, while toggled is: such a change reaches the
    // monitor for chelog but not for ResolveHostchk.
    connect(window.ResolveHostchk, &QCheckBox::clicked, this,
            [this](bool checked) { monitor_->ResolveHostchkClicked(checked); });
    connect(window.chelog, &QCheckBox::toggled, this, [this](bool checked) {
        monitor_->setChelog(checked);
        // chelog is one of the two conditions in foreignWanted, so the filter is refreshed now
        // instead of at the next poll.
        if (feed_)
            feed_->updateNamespaceFilter();
    });

    const platform::Platform& p = watch_.platform();
    // tcpTable and processes can be dereferenced because bindWatch makes the monitor only when
    // both are present.
    actions_ = std::make_unique<connections::ConnectionActions>(
        *monitor_, *p.tcpTable, *p.processes, p.fileProperties.get());
    actions_->inform = [&window](const QString& text) {
        if (window.inform)
            window.inform(text);
    };
    actions_->confirmEnd = [&window](const connections::EndQuestion& question) {
        // With no confirm handler the answer is no, so a question that cannot be asked counts as
        // refused.
        return window.confirm && window.confirm(question.text);
    };
    actions_->record = [this](const log::LogEvent& event) { watch_.log().AddLogEvent(event); };
    actions_->userId = std::uint32_t(::getuid());
    actions_->showOwnProperties = [&window](const QString& path) {
        connections::FilePropertiesDialog::open(path, &window);
    };
    connections::PopMenuItems items;
    items.PopMenu = window.menus->PopMenu;
    items.CloseConnection = window.menus->CloseConnection;
    items.CloseProgram = window.menus->CloseProgram;
    items.AppListAdd = window.menus->AppListAdd;
    items.openProperties = window.menus->openProperties;
    popMenu_ = std::make_unique<connections::PopMenuHandler>(view, items, *actions_);
    new connections::SelectedLineHold(*view, monitor_->model());
    addFilterBar(window);
    if (!userStoreFile_.isEmpty())
        rememberListLayout(view, userStoreFile_, userStoreFormat_);

    window.openAppList = [this, &window] { openAppList(window); };
    window.closeAppList = [this] {
        if (viewer_)
            viewer_->unload();
    };
}

void ConnectionsBinding::addFilterBar(shell::frmMain& window) {
    QTreeView* view = window.ListView5;
    auto* split = qobject_cast<QSplitter*>(view->parentWidget());
    // When the list does not sit directly in a splitter there is no find bar: filterBar_ stays
    // null and the list stays where it is.
    if (!split)
        return;
    // The bar and the list share the list's place in the splitter.
    const int at = split->indexOf(view);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("ConnectionListPane"));
    filterBar_ = new connections::ConnectionFilterBar(*view, monitor_->model(), holder);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(filterBar_);
    // The holder must take the list's place before the layout takes the list. The other way round,
    // the list would leave the splitter first and the index would point at the next pane.
    split->replaceWidget(at, holder);
    // The stretch of 1 gives the list the spare height, while the bar keeps its own.
    column->addWidget(view, 1);
    if (userStoreFile_.isEmpty())
        return;
    const QSettings remembered(userStoreFile_, userStoreFormat_);
    // Set before the signal is connected, so restoring the box does not write it back; with
    // nothing stored it is unchecked.
    filterBar_->chkHideClosing->setChecked(remembered.value(HideClosingKey, false).toBool());
    connect(filterBar_, &connections::ConnectionFilterBar::hideClosingChanged, this,
            [this](bool hide) {
                QSettings store(userStoreFile_, userStoreFormat_);
                store.setValue(HideClosingKey, hide);
            });
}

void ConnectionsBinding::openAppList(shell::frmMain& window) {
    // The viewer is made at the first opening and used again after that; once it has been deleted
    // the QPointer is null and a new one is made.
    if (!viewer_) {
        viewer_ = new connections::frmApp(monitor_->AppList());
        viewer_->showMain = [&window] {
            window.show();
            window.raise();
            window.activateWindow();
        };
    }
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
}

// Without a monitor the function is dropped, and no later call brings it back.
void ConnectionsBinding::setCheckDictionary(std::function<QString(const QString&)> lookup) {
    if (monitor_)
        monitor_->CheckDictionary = std::move(lookup);
}

void ConnectionsBinding::setAppview(std::function<void(const QString&)> appview) {
    if (monitor_)
        monitor_->Appview = std::move(appview);
}

} // namespace zw::app
