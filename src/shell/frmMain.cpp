/*
 * Shows the state of one Watch in the main window and turns buttons, tray clicks and menu choices
 * into calls on it or on hooks that other code fills in. The constructor creates the controls,
 * lays them out and then connects the watch's change signals to the refresh methods, which read
 * the watch afresh instead of taking values from the signals. load() follows as a second step for
 * what depends on the settings. Closing the window leaves the watch running; ExitProgram is the
 * path that saves and then calls quit.
 */
#include "frmMain.h"
#include "AppInfo.h"
#include "StatusLine.h"
#include "TabOrder.h"
#include "TrayIcons.h"
#include "frmAbout.h"
#include "frmMENU.h"

#include "connections/ConnectionListModel.h"
#include "display/MainGraph.h"
#include "display/graphMove.h"
#include "log/LogFiles.h"
#include "settings/ColorRef.h"
#include "share_monitor/ComputerUserModel.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyleHints>
#include <QTreeView>
#include <QVBoxLayout>

namespace zw::shell {
namespace {

// Returns the pointer in its own type, so a widget can be created, named and stored in one
// expression.
template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

QTreeView* makeReportView(QWidget* parent, const QString& name) {
    auto* v = named(new QTreeView(parent), name);
    v->setRootIsDecorated(false);
    // Lets the view take one row's height for all of them, which is faster but holds only while
    // the rows are equally high.
    v->setUniformRowHeights(true);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setAlternatingRowColors(true);
    return v;
}

} // namespace

// The watch is kept by reference and must outlive the window. trayClicks_ gets the desktop's
// double-click interval, so tray clicks are judged by the user's own setting.
frmMain::frmMain(Watch& watch, QWidget* parent)
    : QMainWindow(parent), watch_(watch),
      trayClicks_(QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
    // elapsed() has no meaning before start(), and onTrayActivated reads it as the time of each
    // click.
    clickClock_.start();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(shownAppTitle());
    setWindowIcon(trayIcon(TrayIcon::BuiltIn));
    menus = new frmMENU(this);
    setStatusBar(new StatusLine(this));
    // The desktop is asked at each call, not once here, so a tray that appears later is noticed.
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    // No is the default button, so pressing Enter without reading does not confirm. Escape also
    // counts as no.
    confirm = [this](const QString& text) {
        return QMessageBox::question(this, shownProductName(), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    // A cancelled dialog gives an empty string, which SaveLogAs takes as "do not save".
    chooseSaveName = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QString(), proposed,
                                            QStringLiteral("(*.txt) (*txt)"));
    };
    inform = [this](const QString& text) {
        QMessageBox::information(this, shownProductName(), text);
    };

    // The order matters: buildLayout places widgets through pointers that buildControls sets.
    buildControls();
    buildLayout();

    connect(&watch_, &Watch::buttonsChanged, this, &frmMain::refreshButtons);
    connect(&watch_, &Watch::labelChanged, this, &frmMain::refreshLabels);
    connect(&watch_, &Watch::logColorsChanged, this, &frmMain::refreshLogColors);
    connect(&watch_, &Watch::trayChanged, this, &frmMain::UpdateTray);
    connect(&watch_, &Watch::connectionListCleared, this, [this] { connections_->clear(); });
    // A negative row means that no row is to be selected; other rows are selected and scrolled
    // into view.
    connect(&watch_.log(), &log::EventLog::selectRow, this, [this](int row) {
        if (row < 0) {
            lblJu->clearSelection();
            return;
        }
        const QModelIndex idx = watch_.log().model().index(row);
        lblJu->setCurrentIndex(idx);
        lblJu->scrollTo(idx);
    });
    // The connections above only bring later changes, so the state the watch already has is read
    // once here. The log colours wait for load().
    refreshButtons();
    refreshLabels();
}

frmMain::~frmMain() {
    // Takes the icon off the tray at once; the tray object is a child and is deleted later with
    // the window's other children.
    RemoveTray();
}

void frmMain::buildControls() {
    auto* central = named(new QWidget(this), QStringLiteral("central"));
    // buildLayout reaches this widget through centralWidget(), so it has to be set before that
    // runs.
    setCentralWidget(central);

    lblJu = named(new QListView(central), QStringLiteral("lblJu"));
    lblJu->setModel(&watch_.log().model());
    lblJu->setUniformItemSizes(true);
    lblJu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lblJu->setAutoFillBackground(true);

    // The window owns the three models, since setModel() does not take ownership. Mind the
    // crossing below: ListView1 shows queue_ and ListView2 shows sessions_.
    sessions_ = new share_monitor::ComputerUserModel(this);
    queue_ = new share_monitor::ComputerUserModel(this);
    connections_ = new connections::ConnectionListModel(this);
    ListView1 = makeReportView(central, QStringLiteral("ListView1"));
    ListView1->setModel(queue_);
    ListView2 = makeReportView(central, QStringLiteral("ListView2"));
    ListView2->setModel(sessions_);
    ListView5 = makeReportView(central, QStringLiteral("ListView5"));
    ListView5->setModel(connections_);
    // Header clicks now call the model's sort(). Qt also sorts at once when this is switched on,
    // so it comes after setModel().
    ListView5->setSortingEnabled(true);
    // A right click only emits customContextMenuRequested; the view shows no menu by itself.
    ListView5->setContextMenuPolicy(Qt::CustomContextMenu);

    graphMove2 = named(display::makeGraphMove2(central), QStringLiteral("graphMove2"));

    txtServerName = named(new QLineEdit(central), QStringLiteral("txtServerName"));
    txtServerName->setReadOnly(true);
    for (int i = 0; i < 5; ++i)
        Label1[size_t(i)] = named(new QLabel(central), QStringLiteral("Label1_%1").arg(i));
    for (int i = 0; i < 4; ++i)
        lblSoJu[size_t(i)] = named(new QLabel(central), QStringLiteral("lblSoJu_%1").arg(i));
    // Indexes 0 and 1 stand beside the captions for received and sent traffic. Right alignment and
    // a minimum width keep the layout steady while short figures change.
    for (int i : {0, 1}) {
        lblSoJu[size_t(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblSoJu[size_t(i)]->setMinimumWidth(90);
        lblSoJu[size_t(i)]->setFrameShape(QFrame::StyledPanel);
    }
    // buildLayout gives index 2 no place, so without this it would be drawn over the top left
    // corner. refreshLabels still sets its text.
    lblSoJu[2]->hide();

    auto button = [central](const char* name, const QString& caption) {
        return named(new QPushButton(caption, central), QString::fromLatin1(name));
    };
    Command4 = button("Command4", tr("開始(&R)"));
    Command5 = button("Command5", tr("停止(&E)"));
    Command5->setEnabled(false);
    cmdOPTION = button("cmdOPTION", tr("オプション(&O)"));
    cmdVER = button("cmdVER", QStringLiteral("TOOL(&T)"));
    Command3 = button("Command3", tr("ｱﾌﾟﾘｹｰｼｮﾝ(&A)"));
    Command1 = button("Command1", tr("ログ削除(&D)"));
    Command6 = button("Command6", tr("ログ保存(&S)"));
    Command2 = button("Command2", tr("終了(&X)"));
    cmdAlertHistory = button("cmdAlertHistory", tr("警告履歴(&H)"));

    Frame1 = named(new QGroupBox(tr("詳細設定"), central), QStringLiteral("Frame1"));
    LogCache =
        named(new QCheckBox(tr("名前解決キャッシュ保存"), Frame1), QStringLiteral("LogCache"));
    chelog = named(new QCheckBox(tr("ログに保存する"), Frame1), QStringLiteral("chelog"));
    ResolveHostchk =
        named(new QCheckBox(tr("ホストIP表示"), Frame1), QStringLiteral("ResolveHostchk"));

    // Start and stop go straight to the watch; the buttons' new state comes back through
    // buttonsChanged.
    connect(Command4, &QPushButton::clicked, &watch_, &Watch::start);
    connect(Command5, &QPushButton::clicked, &watch_, &Watch::stop);
    // The hook is tested before hide(), because otherwise the window would vanish with nothing in
    // its place. It is read at click time, so it may be set after construction.
    connect(cmdOPTION, &QPushButton::clicked, this, [this] {
        if (!openOptions)
            return;
        hide();
        openOptions();
    });
    connect(Command3, &QPushButton::clicked, this, [this] {
        if (!openAppList)
            return;
        hide();
        openAppList();
    });
    // Without the server features the user gets a message and openTools is not called.
    connect(cmdVER, &QPushButton::clicked, this, [this] {
        if (!watch_.serverFeatures()) {
            inform(tr("OS Ver Windows2000以降有効です。"));
            return;
        }
        if (openTools)
            openTools();
    });
    connect(cmdAlertHistory, &QPushButton::clicked, this, [this] {
        if (openAlertHistory)
            openAlertHistory();
    });
    connect(Command1, &QPushButton::clicked, this, &frmMain::ClearLog);
    connect(Command6, &QPushButton::clicked, this, &frmMain::SaveLogAs);
    connect(Command2, &QPushButton::clicked, this, &frmMain::ExitProgram);

    connect(menus->mnuAbout, &QAction::triggered, this, &frmMain::showFromTray);
    connect(menus->mnuTool, &QAction::triggered, this, [this] {
        if (openTools)
            openTools();
    });
    connect(menus->mnuAlertHistory, &QAction::triggered, this, [this] {
        if (openAlertHistory)
            openAlertHistory();
    });
    connect(menus->mnuEnd, &QAction::triggered, this, &frmMain::ExitProgram);
    connect(menus->mnuweb, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(webPageUrl()); });
    connect(menus->mnuVer, &QAction::triggered, this, &frmMain::openAbout);
}

void frmMain::buildLayout() {
    auto* status = new QGridLayout;
    status->setHorizontalSpacing(12);
    status->addWidget(new QLabel(tr("コンピュータ名"), centralWidget()), 0, 0);
    status->addWidget(txtServerName, 0, 1);
    status->addWidget(Label1[0], 1, 0, 1, 2);
    status->addWidget(Label1[1], 2, 0, 1, 2);
    // Column 2 holds indexes 2, 4 and 3 from top to bottom, so the array order is not the order on
    // screen.
    status->addWidget(Label1[2], 0, 2);
    status->addWidget(Label1[4], 1, 2);
    status->addWidget(Label1[3], 2, 2);
    // The empty column 3 takes the spare width, which keeps the fields together on the left.
    status->setColumnStretch(3, 1);

    auto* traffic = new QGridLayout;
    traffic->addWidget(new QLabel(tr("受信"), centralWidget()), 0, 0);
    traffic->addWidget(lblSoJu[0], 0, 1);
    traffic->addWidget(new QLabel(tr("送信"), centralWidget()), 1, 0);
    traffic->addWidget(lblSoJu[1], 1, 1);
    traffic->addWidget(new QLabel(tr("ｲﾝﾀｰﾌｪｲｽ"), centralWidget()), 2, 0);
    traffic->addWidget(lblSoJu[3], 2, 1, 1, 2);
    // The graph spans rows 0 and 1 only; the interface name in row 2 runs beneath it across
    // columns 1 and 2.
    traffic->addWidget(graphMove2, 0, 2, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    traffic->setColumnStretch(3, 1);

    auto* top = new QVBoxLayout;
    top->addLayout(status);
    top->addLayout(traffic);

    // Adding a view to a box's layout also moves it from the central widget to that box as its new
    // parent.
    auto* sessionsBox = new QGroupBox(tr("接続中のセッション"), centralWidget());
    (new QVBoxLayout(sessionsBox))->addWidget(ListView2);
    auto* queueBox = new QGroupBox(tr("切断対象"), centralWidget());
    (new QVBoxLayout(queueBox))->addWidget(ListView1);
    auto* lists = new QHBoxLayout;
    // The stretch factors share the width about 3 to 2: of 500 pixels, some 300 go to the
    // sessions.
    lists->addWidget(sessionsBox, 3);
    lists->addWidget(queueBox, 2);

    auto* frameLayout = new QHBoxLayout(Frame1);
    frameLayout->addWidget(LogCache);
    frameLayout->addWidget(chelog);
    frameLayout->addWidget(ResolveHostchk);
    frameLayout->addStretch();

    auto* split = named(new QSplitter(Qt::Vertical, centralWidget()), QStringLiteral("splitter"));
    // A splitter takes widgets and not layouts, so the two list boxes need this holder.
    auto* listsHolder = new QWidget(split);
    listsHolder->setLayout(lists);
    lists->setContentsMargins(0, 0, 0, 0);
    split->addWidget(listsHolder);
    split->addWidget(ListView5);
    split->addWidget(lblJu);
    // The indexes follow the order of the addWidget calls: 0 the lists, 1 the connections, 2 the
    // log, which has the largest factor. Reordering the panes means changing these too.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 5);
    // Keeps a pane from being dragged down to nothing.
    split->setChildrenCollapsible(false);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b :
         {Command4, Command5, cmdOPTION, cmdVER, Command3, cmdAlertHistory, Command1, Command6})
        buttons->addWidget(b);
    // The stretch pushes the exit button to the right edge, away from the others.
    buttons->addStretch();
    buttons->addWidget(Command2);

    auto* v = new QVBoxLayout(centralWidget());
    v->addLayout(top);
    v->addWidget(split, 1);
    v->addWidget(Frame1);
    v->addLayout(buttons);

    resize(980, 700);
}

void frmMain::load() {
    // Only the value 1 switches this on; any other number leaves the window at its normal level.
    applyAlwaysOnTop(watch_.settings().AlwaysOnTop == 1);
    // The widths are measured from translated text in the window's font, so they follow both. The
    // trailing spaces are padding.
    const QFontMetrics fm(font());
    for (QTreeView* v : {ListView1, ListView2}) {
        v->header()->resizeSection(0, fm.horizontalAdvance(tr("コンピュータ  ")));
        v->header()->resizeSection(1, fm.horizontalAdvance(tr("接続中のユーザー  ")));
    }
    watch_.prepare();
    refreshLogColors();
}

void frmMain::applyAlwaysOnTop(bool onTop) {
    // Has to be read before setWindowFlag(), which hides the window. A window that was hidden
    // stays hidden.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible)
        show(); // changing a window flag hides the window
}

// Takes one snapshot from the watch and applies it to four buttons; the remaining ones are not
// touched here.
void frmMain::refreshButtons() {
    const auto b = watch_.buttons();
    Command4->setEnabled(b.start);
    Command5->setEnabled(b.stop);
    cmdOPTION->setEnabled(b.options);
    Command6->setEnabled(b.save);
}

void frmMain::refreshLabels() {
    // setText() drops the selection and moves the cursor, so an unchanged name is left alone while
    // the user may be copying it.
    if (txtServerName->text() != watch_.serverName())
        txtServerName->setText(watch_.serverName());
    for (int i = 0; i < 5; ++i)
        Label1[size_t(i)]->setText(watch_.label1(i));
    for (int i = 0; i < 4; ++i)
        lblSoJu[size_t(i)]->setText(watch_.lblSoJu(i));
}

// Works on a copy of the palette and sets it back. Base and AlternateBase get the same colour, so
// alternate rows would not stand out.
void frmMain::refreshLogColors() {
    QPalette pal = lblJu->palette();
    pal.setColor(QPalette::Base, settings::colorFromRef(watch_.settings().LogBackColor));
    pal.setColor(QPalette::AlternateBase, settings::colorFromRef(watch_.settings().LogBackColor));
    pal.setColor(QPalette::Text, settings::colorFromRef(watch_.settings().LogForeColor));
    lblJu->setPalette(pal);
}

void frmMain::UpdateTray() {
    // BuiltIn changes nothing here: the window keeps the icon it had, at first the one from the
    // constructor. The tray copies the window's icon below, so both match.
    if (watch_.icon() != TrayIcon::BuiltIn)
        setWindowIcon(trayIcon(watch_.icon()));
    // The tray icon is created and connected on the first call only; connecting again would run
    // onTrayActivated more than once per click.
    if (!tray_) {
        tray_ = named(new QSystemTrayIcon(this), QStringLiteral("tray"));
        connect(tray_, &QSystemTrayIcon::activated, this, &frmMain::onTrayActivated);
    }
    // The icon is set before show(), as Qt warns about a tray icon shown without one. Since show()
    // runs on each call, an update after RemoveTray brings the icon back.
    tray_->setIcon(windowIcon());
    tray_->setToolTip(trayTooltip(watch_.trayTip()));
    tray_->show();
}

// Only hides the icon and keeps the object, so UpdateTray can reuse it. Before the first
// UpdateTray there is nothing to hide.
void frmMain::RemoveTray() {
    if (tray_)
        tray_->hide();
}

bool frmMain::trayVisible() const {
    return tray_ && tray_->isVisible();
}

// Translates Qt's reason into the one TrayClicks knows; a middle click, for example, becomes
// Other. The click goes on with its time, and an empty result means that nothing is to be done
// now.
void frmMain::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    using A = TrayClicks::Activation;
    const A activation = reason == QSystemTrayIcon::Trigger       ? A::Trigger
                         : reason == QSystemTrayIcon::DoubleClick ? A::DoubleClick
                         : reason == QSystemTrayIcon::Context     ? A::Context
                                                                  : A::Other;
    if (const auto action = trayClicks_.activated(activation, clickClock_.elapsed()))
        trayMouse(*action);
}

void frmMain::trayMouse(TrayAction action) {
    switch (action) {
    case TrayAction::Click:
        // A single click closes the options and the application list, if their hooks are set, and
        // does not bring up this window.
        if (closeOptions)
            closeOptions();
        if (closeAppList)
            closeAppList();
        break;
    case TrayAction::DoubleClick:
        showFromTray();
        break;
    case TrayAction::Menu:
        // The menu appears only while the window is hidden. Qt counts a minimized window as
        // visible, so it gets no menu either.
        if (!isVisible()) {
            activateWindow();
            menus->mnuTray->popup(QCursor::pos());
        }
        break;
    default:
        break;
    }
}

void frmMain::showFromTray() {
    // A window minimized (without a tray, closing minimizes) comes back to its size.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    // show() does nothing for a window that is already visible, so raise() and activateWindow()
    // are needed to bring it to the front. Only the minimized bit was cleared, so a maximized
    // window comes back maximized.
    show();
    raise();
    activateWindow();
}

void frmMain::openAbout() {
    // about_ is a QPointer and turns null when the dialog deletes itself on close, so this test
    // tells whether one is still open.
    if (about_) {
        about_->raise();
        return;
    }
    // Without a parent the dialog stands on its own and can be shown while this window is hidden
    // in the tray.
    auto* about = new frmAbout(nullptr);
    about_ = about;
    about->show();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Closing only hides the window; the watch and the tray icon stay.
    event->ignore();
    // Both paths ignore the event, so the window object survives. The tray is asked about anew at
    // each close.
    if (trayAvailable && trayAvailable()) {
        hide();
        return;
    }
    // Hidden without a tray, the window could only come back by a second start; minimized,
    // it stays in the desktop's window list.
    if (!toldNoTray_) {
        // Set once and not reset, so later closes minimize without the notice. The status bar
        // message has no timeout and stays until it is replaced or cleared.
        toldNoTray_ = true;
        const QString text = tr(
            "このデスクトップには通知領域（トレイ）がないため、ウィンドウを閉じると最小化します。"
            "監視は続きます。アプリケーションメニューから起動し直してもこのウィンドウが開きます。"
            "プログラムを終わるには「終了」ボタンを押してください。");
        statusBar()->showMessage(text);
        // Not modal: a close at the end of the session must not wait for an answer.
        auto* box =
            new QMessageBox(QMessageBox::Information, shownProductName(), text, QMessageBox::Ok);
        box->setObjectName(QStringLiteral("msgNoTray"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box has no parent, so this connection removes it when the window goes. If the user
        // has closed it before, Qt has already dropped the connection.
        connect(this, &QObject::destroyed, box, &QObject::deleteLater);
        box->show();
    }
    showMinimized();
}

void frmMain::showEvent(QShowEvent* event) {
    // Runs at each show, including the one in applyAlwaysOnTop, so the tab order is worked out
    // again each time.
    QMainWindow::showEvent(event);
    // Controls added after construction (the connection list's find bar) take their place too.
    orderTabsByPosition(this);
}

void frmMain::ClearLog() {
    // confirm is called without a test, and so are chooseSaveName and inform. A replacement must
    // not be empty, since calling an empty std::function throws.
    if (confirm(tr("ログをクリアしますか")))
        watch_.log().clearToTitle();
}

void frmMain::SaveLogAs() {
    // The folder is made before a name is proposed, so it is there even if the user then cancels.
    log::ensureLogFolder(watch_.log().logsDir());
    const QString chosen = chooseSaveName(watch_.log().NextLogFileName());
    if (chosen.isEmpty())
        return;
    watch_.log().saveAs(chosen);
}

void frmMain::ExitProgram() {
    if (!confirm(tr("終了してもよろしいですか")))
        return;
    // Hiding first takes the window away while the saves run. The tray icon goes after them,
    // because a trayChanged during the saves would show it again through UpdateTray. quit comes
    // last, as it ends the process.
    hide();
    watch_.exitSaves(LogCache->isChecked());
    RemoveTray();
    if (quit)
        quit();
}

} // namespace zw::shell
