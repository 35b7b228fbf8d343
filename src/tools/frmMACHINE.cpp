/*
 * Shows four tools on the tabs of one fixed-size dialog: sending a message, checking ports,
 * fetching the global address and surveying the LAN. Each click handler starts its tool and
 * returns at once; results come back to the window's thread through a continuation, two future
 * watchers or the signals of the fetch. Worker tasks capture service pointers and copied values
 * but never the dialog, so they may outlast it. A cancelled tool is reported as ended straight
 * away, and whatever its worker delivers later must be ignored.
 */
#include "frmMACHINE.h"
#include "FailureReason.h"
#include "GlobalAddressFetch.h"
#include "LanSurvey.h"
#include "MessageSend.h"
#include "PortCheck.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zw::tools {
namespace {

// Returns the widget with its own type, so creating, naming and assigning it fit in one
// expression.
template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

QPlainTextEdit* resultBox(QWidget* parent, const QString& name) {
    auto* box = named(new QPlainTextEdit(parent), name);
    box->setReadOnly(true);
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    return box;
}

QLineEdit* statusBox(QWidget* parent, const QString& name) {
    auto* box = named(new QLineEdit(parent), name);
    box->setReadOnly(true);
    // A status longer than the box shows its beginning, where the outcome is said; the
    // whole of it is the box's tip.
    QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString& text) {
        box->setCursorPosition(0);
        box->setToolTip(text);
    });
    return box;
}

// One tab: its frame with the tool, and the cancel button below it on the right.
QWidget* tabPage(QGroupBox* frame, QPushButton* cancel) {
    // Needs no parent here: addTab hands the page to the tab widget, and the layouts move the
    // frame and the button from the dialog to the page.
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(frame, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    v->addLayout(row);
    return page;
}

} // namespace

// The order of the build steps matters: layout, tab order and the initial texts all use controls
// that buildControls creates.
frmMACHINE::frmMACHINE(ToolServices services, const QString& computerName, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("frmMACHINE"));
    setWindowTitle(Caption);
    // Closing the window deletes it, so it must be created with new, and nobody may use a plain
    // pointer to it after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The message box runs an event loop of its own, so a caller of warn continues only after the
    // user has dismissed it.
    warn = [this](const QString& text) {
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), text);
    };
    buildControls();
    buildLayout();
    orderFocus();
    bindWorkers();

    // The load step.
    Text5->clear();
    Text6->clear();
    Text7->setText(computerName);
}

frmMACHINE::~frmMACHINE() {
    // Whatever still runs finishes on its own; its results are not wanted any more.
    lanWatcher_.disconnect(this);
    // The handlers are cut off before the cancel, so none of them can run on a dialog that is
    // being destroyed.
    portWatcher_.disconnect(this);
    // This is only a request. A worker notices it between two steps, so a service call already
    // under way may end after the window is gone.
    lanWatcher_.cancel();
    portWatcher_.cancel();
}

// Creates the controls tab by tab with the dialog as their first parent; buildLayout later moves
// them into their frames and pages. Each object name repeats the member's name, so a control can
// also be found by name.
void frmMACHINE::buildControls() {
    SSTab1 = named(new QTabWidget(this), QStringLiteral("SSTab1"));
    auto button = [this](const char* name, const QString& caption) {
        return named(new QPushButton(caption, this), QString::fromLatin1(name));
    };
    const QString cancel = tr("キャンセル");

    Frame3 =
        named(new QGroupBox(tr("PC名もしくはIPアドレスを入力して送信ボタンを押してください"), this),
              QStringLiteral("Frame3"));
    Label1 = named(new QLabel(tr("相手先(PC名／IPアドレス)"), this), QStringLiteral("Label1"));
    Label2 = named(new QLabel(tr("送信元"), this), QStringLiteral("Label2"));
    Label3 = named(new QLabel(tr("メッセージ内容"), this), QStringLiteral("Label3"));
    Text5 = named(new QLineEdit(this), QStringLiteral("Text5"));
    Text7 = named(new QLineEdit(this), QStringLiteral("Text7"));
    Text6 = named(new QPlainTextEdit(this), QStringLiteral("Text6"));
    // Tab moves on to the next control instead of putting a tab character into the message.
    Text6->setTabChangesFocus(true);
    Label1->setBuddy(Text5);
    Label2->setBuddy(Text7);
    Label3->setBuddy(Text6);
    Command1 = button("Command1", tr("送信(&S)"));
    txtSendStatus = statusBox(this, QStringLiteral("txtSendStatus"));
    Command3 = button("Command3", cancel);

    Frame2 = named(new QGroupBox(tr("オープン状態ポートチェック"), this), QStringLiteral("Frame2"));
    Text1 = named(new QLineEdit(QString::number(PortCheck::First), this), QStringLiteral("Text1"));
    Text2 = named(new QLineEdit(QString::number(PortCheck::Last), this), QStringLiteral("Text2"));
    // The validator limits typing but lets unfinished input such as an empty box stand, so
    // cmdScan_Click still has to check both texts through PortCheck::range.
    for (QLineEdit* box : {Text1, Text2})
        box->setValidator(new QIntValidator(PortCheck::First, PortCheck::Last, box));
    Text1->setToolTip(tr("調べる範囲の最初のポート"));
    Text2->setToolTip(tr("調べる範囲の最後のポート"));
    lblPorts = named(new QLabel(PortCheck::listCaption(), this), QStringLiteral("lblPorts"));
    cmdScan = button("cmdScan", tr("チェック開始"));
    Text3 = statusBox(this, QStringLiteral("Text3"));
    Text4 = resultBox(this, QStringLiteral("Text4"));
    Command4 = button("Command4", cancel);

    Frame1 = named(new QGroupBox(tr("グローバルIPアドレス取得"), this), QStringLiteral("Frame1"));
    cmdGET = button("cmdGET", tr("取得"));
    txtIPStatus = statusBox(this, QStringLiteral("txtIPStatus"));
    TextIP = resultBox(this, QStringLiteral("TextIP"));
    Command5 = button("Command5", cancel);

    Frame4 = named(new QGroupBox(tr("LAN環境内のマシン名、IPアドレス一覧を取得できます"), this),
                   QStringLiteral("Frame4"));
    Command2 = button("Command2", tr("調査開始"));
    Text9 = statusBox(this, QStringLiteral("Text9"));
    Text8 = resultBox(this, QStringLiteral("Text8"));
    Command6 = button("Command6", cancel);

    // The position in this array is the tab number that cancelOrClose switches on. It has to agree
    // with the order of the addTab calls in buildLayout.
    const QPushButton* cancels[] = {Command3, Command4, Command5, Command6};
    for (int tab = 0; tab < 4; ++tab)
        connect(cancels[tab], &QPushButton::clicked, this, [this, tab] { cancelOrClose(tab); });
    connect(Command1, &QPushButton::clicked, this, &frmMACHINE::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmMACHINE::Command2_Click);
    connect(cmdScan, &QPushButton::clicked, this, &frmMACHINE::cmdScan_Click);
    connect(cmdGET, &QPushButton::clicked, this, &frmMACHINE::cmdGET_Click);
}

void frmMACHINE::buildLayout() {
    // Sizes are counted in characters and text lines of the dialog's font, so the boxes grow with
    // a larger font.
    const int chars = fontMetrics().averageCharWidth();
    const int lines = fontMetrics().lineSpacing();

    auto* message = new QGridLayout(Frame3);
    message->addWidget(Label1, 0, 0);
    message->addWidget(Text5, 0, 1);
    message->addWidget(Label2, 1, 0);
    message->addWidget(Text7, 1, 1);
    // The last two numbers are the row and column span: the caption, the message and the send row
    // each take both columns.
    message->addWidget(Label3, 2, 0, 1, 2);
    message->addWidget(Text6, 3, 0, 1, 2);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(txtSendStatus, 1);
    sendRow->addWidget(Command1);
    message->addLayout(sendRow, 4, 0, 1, 2);

    auto* ports = new QGridLayout(Frame2);
    auto* range = new QHBoxLayout;
    for (QLineEdit* box : {Text1, Text2})
        box->setFixedWidth(8 * chars);
    range->addWidget(Text1);
    range->addWidget(new QLabel(tr("～"), Frame2));
    range->addWidget(Text2);
    range->addStretch(1);
    range->addWidget(cmdScan);
    ports->addLayout(range, 0, 0);
    ports->addWidget(Text3, 1, 0);
    ports->addWidget(lblPorts, 2, 0);
    ports->addWidget(Text4, 3, 0);

    auto* global = new QVBoxLayout(Frame1);
    auto* getRow = new QHBoxLayout;
    getRow->addWidget(txtIPStatus, 1);
    getRow->addWidget(cmdGET);
    global->addLayout(getRow);
    global->addWidget(TextIP, 1);

    auto* lan = new QGridLayout(Frame4);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(Text9, 1);
    startRow->addWidget(Command2);
    lan->addLayout(startRow, 0, 0);
    lan->addWidget(Text8, 1, 0);

    for (QPlainTextEdit* box : {Text6, Text4, TextIP, Text8})
        box->setMinimumSize(48 * chars, 8 * lines);

    // The pages come in the order of the tab numbers in cancelOrClose: 0 message, 1 ports, 2
    // global address, 3 LAN.
    SSTab1->addTab(tabPage(Frame3, Command3), tr("メッセンジャ"));
    SSTab1->addTab(tabPage(Frame2, Command4), tr("ポートチェック"));
    SSTab1->addTab(tabPage(Frame1, Command5), tr("グローバルIP"));
    SSTab1->addTab(tabPage(Frame4, Command6), tr("LANマシン"));

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(SSTab1);
    // A fixed dialog: as large as its contents need, and no larger or smaller.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void frmMACHINE::orderFocus() {
    // Within each tab, as the controls are placed: left to right, then top to bottom.
    const std::vector<std::vector<QWidget*>> tabs = {
        {Text5, Text7, Text6, txtSendStatus, Command1, Command3},
        {Text1, Text2, cmdScan, Text3, Text4, Command4},
        {txtIPStatus, cmdGET, TextIP, Command5},
        {Text9, Command2, Text8, Command6},
    };
    QWidget* previous = SSTab1;
    for (const auto& tab : tabs)
        for (QWidget* w : tab) {
            // Links each control behind the one before it, so all tabs form a single chain that
            // starts at the tab widget: Text5 follows SSTab1, and Text1 follows Command3. Controls
            // on hidden pages are skipped by Qt when the user presses Tab.
            setTabOrder(previous, w);
            previous = w;
        }
}

// Serves the cancel buttons of all tabs. While the tab's own tool runs, the button stops it and
// the window stays open; otherwise it closes the window, even if a tool on another tab is still at
// work.
void frmMACHINE::cancelOrClose(int tab) {
    switch (tab) {
    case 0:
        if (sending_) {
            // The send under way cannot be called back; its result is no longer wanted.
            ++sendRun_;
            // The raised run number makes the continuation in Command1_Click return early, so the
            // flag and the button it would have reset are reset here. If the send was run 1, this
            // makes the number 2 and the next send takes 3, so the late status of run 1 matches
            // neither.
            sending_ = false;
            Command1->setEnabled(true);
            txtSendStatus->setText(tr("取り消しました。"));
            emit messageCancelled();
            return;
        }
        break;
    case 1:
        if (portCheckRunning()) {
            // The finished handler ignores a cancelled future, so the status and the signal that
            // end the run have to come from here.
            portWatcher_.cancel();
            Text3->setText(tr("取り消しました。"));
            emit portCheckFinished();
            return;
        }
        break;
    case 2:
        if (fetching()) {
            fetch_->cancel(); // reports its end itself
            return;
        }
        break;
    case 3:
        if (lanRunning()) {
            lanWatcher_.cancel();
            // Command2 is disabled during a survey, and the finished handler returns early after a
            // cancel, so this is where it becomes usable again.
            Command2->setEnabled(true);
            Text9->setText(tr("取り消しました。"));
            emit lanFinished();
            return;
        }
        break;
    default:
        break;
    }
    close();
}

// The connections belong to the watchers and not to one future, so they are made once and serve
// each later run. Making them before the first setFuture ensures that no early result is missed.
void frmMACHINE::bindWorkers() {
    connect(&lanWatcher_, &QFutureWatcher<QString>::resultsReadyAt, this,
            [this](int begin, int end) {
                // Results may arrive in batches and end is exclusive: 2 and 5 mean the results 2,
                // 3 and 4.
                for (int i = begin; i < end; ++i) {
                    const QString line = lanWatcher_.resultAt(i);
                    lanLines_ << line;
                    appendLine(Text8, line);
                }
            });
    // Qt emits finished for a cancelled future too. Without the check the cancel message would be
    // overwritten and lanFinished sent twice for one run.
    connect(&lanWatcher_, &QFutureWatcher<QString>::finished, this, [this] {
        if (lanWatcher_.isCanceled())
            return; // ended when it was cancelled
        Command2->setEnabled(true);
        Text9->setText(tr("完了しました。"));
        emit lanFinished();
    });

    connect(&portWatcher_, &QFutureWatcher<PortUse>::progressValueChanged, this, [this](int port) {
        // A progress value already on its way when the user cancels must not replace the cancel
        // message.
        if (!portWatcher_.isCanceled())
            Text3->setText(PortCheck::progressText(port));
    });
    connect(&portWatcher_, &QFutureWatcher<PortUse>::resultsReadyAt, this,
            [this](int begin, int end) {
                for (int i = begin; i < end; ++i) {
                    const PortUse use = portWatcher_.resultAt(i);
                    // Results come in the order in which the ports were probed, so both lists are
                    // in increasing order. listeningPorts_ holds the subset of openPorts_ that is
                    // marked as listening.
                    openPorts_.push_back(use.port);
                    if (use.listening)
                        listeningPorts_.push_back(use.port);
                    appendLine(Text4, PortCheck::portLine(use));
                }
            });
    connect(&portWatcher_, &QFutureWatcher<PortUse>::finished, this, [this] {
        if (portWatcher_.isCanceled())
            return; // ended when it was cancelled
        // portStart_ was read when the click was handled and the end is read here, so the time
        // shown includes any wait for a free pool thread.
        Text3->setText(PortCheck::doneText(PortCheck::elapsedSeconds(portStart_, clock())));
        emit portCheckFinished();
    });
}

QThreadPool* frmMACHINE::pool() const {
    return services_.pool ? services_.pool : QThreadPool::globalInstance();
}

void frmMACHINE::appendLine(QPlainTextEdit* box, const QString& line) {
    // The box keeps its lines as paragraphs; the text it shows is the result text.
    box->appendPlainText(line);
}

// Centres the window the first time it is shown; a later show keeps the place the user has given
// it.
void frmMACHINE::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centred_)
        return;
    centred_ = true;
    layout()->activate(); // the fixed size, before the position is taken from it
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // The frame includes the title bar and borders, so the whole window is centred in the area
        // that task bars leave free. A frame of 600 by 440 in an area of 1920 by 1040 at the
        // origin is moved to 660, 300.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmMACHINE::Command1_Click() {
    if (sending_)
        return;
    sending_ = true;
    // The continuation keeps this number and compares it with sendRun_ to tell whether its send is
    // still the wanted one.
    const int run = ++sendRun_;
    Command1->setEnabled(false);
    txtSendStatus->setText(tr("送信中です。"));
    // The worker may not touch widgets, so the texts are copied here in the window's thread. The
    // service is captured as a pointer of its own because going through this would tie the task to
    // the dialog's lifetime.
    auto* messages = services_.messages;
    const QString recipient = Text5->text();
    const QString from = Text7->text();
    const QString text = Text6->toPlainText();
    QtConcurrent::run(pool(), [messages, recipient, from, text] {
        // A missing service is reported as a status like any other failure, so the continuation
        // below ends the run in this case too.
        if (!messages)
            return MessageSend::NetworkError;
        return MessageSend::NetMessageBufferSend(*messages, recipient, from, text);
    }).then(this, [this, run](int status) {
        if (run != sendRun_)
            return; // cancelled
        txtSendStatus->setText(MessageSend::resultText(status));
        // sending_ stays true and the button disabled until warn returns, so no second send can
        // start while the message box is open.
        warn(MessageSend::resultText(status));
        Command1->setEnabled(true);
        sending_ = false;
        emit messageFinished(status);
    });
}

void frmMACHINE::Command2_Click() {
    if (lanRunning())
        return;
    Text8->clear();
    // Emptied together with the box before the new future is set, because the result handler only
    // ever appends to both.
    lanLines_.clear();
    Command2->setEnabled(false);
    Text9->setText(tr("開始しました。"));
    Text9->setText(tr("調査中です。"));
    // The survey holds only pointers and a wait time, so the task takes its own copy and needs
    // nothing from the dialog.
    const LanSurvey survey(services_.browser, services_.resolver, services_.neighbours);
    // The watcher follows one future at a time. Setting the new one lets go of a cancelled survey
    // that may still be finishing on its worker.
    lanWatcher_.setFuture(
        QtConcurrent::run(pool(), [survey](QPromise<QString>& lines) { survey.run(lines); }));
}

void frmMACHINE::cmdScan_Click() {
    // The button stays enabled during a run; a click then has nothing to start.
    if (portCheckRunning())
        return;
    QString why;
    // Checked before anything is cleared, so a wrong range leaves the previous list in place and
    // only changes the status.
    const auto range = PortCheck::range(Text1->text(), Text2->text(), &why);
    if (!range) {
        Text3->setText(why);
        return;
    }
    Text3->setText(tr("開始しました。"));
    Text4->clear();
    openPorts_.clear();
    listeningPorts_.clear();
    portStart_ = clock();
    auto* probe = services_.ports;
    const std::uint16_t first = range->first;
    const std::uint16_t last = range->second;
    portWatcher_.setFuture(
        QtConcurrent::run(pool(), [probe, first, last](QPromise<PortUse>& ports) {
            // Without a probe the task ends with no results; the finished handler still runs and
            // reports the end of the check.
            if (probe)
                PortCheck::run(ports, *probe, first, last);
        }));
}

// fetch_ is null until the first click that finds a network manager, hence the test before running
// is asked.
bool frmMACHINE::fetching() const {
    return fetch_ && fetch_->running();
}

void frmMACHINE::cmdGET_Click() {
    if (fetching())
        return;
    const QString failedText = tr("取得できませんでした。");
    if (!services_.network) {
        txtIPStatus->setText(withReason(failedText, reasonText(FailureReason::Unavailable)));
        emit globalAddressFinished(false);
        return;
    }
    // Created once and used again for later clicks. Connecting the signals on each click would
    // handle one answer several times. As a child of the dialog the fetch is destroyed with it,
    // unlike the pool tasks.
    if (!fetch_) {
        fetch_ = new GlobalAddressFetch(*services_.network, this);
        connect(fetch_, &GlobalAddressFetch::answered, this, [this](const QString& body) {
            // The box shows each line of the answer as a line of its own.
            QString shown = body;
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            TextIP->setPlainText(shown);
            txtIPStatus->setText(tr("取得しました。"));
            emit globalAddressFinished(true);
        });
        // On failure the box keeps what it shows; the status says why.
        connect(fetch_, &GlobalAddressFetch::failed, this, [this, failedText](const QString& why) {
            txtIPStatus->setText(withReason(failedText, why));
            emit globalAddressFinished(false);
        });
    }
    // A refused start sends no signal, so the end is reported here. A fetch already running was
    // ruled out at the top, which leaves the URL as the cause.
    if (!fetch_->start(services_.globalIpUrl)) {
        txtIPStatus->setText(withReason(failedText, tr("アドレスがhttpでもhttpsでもありません")));
        emit globalAddressFinished(false);
        return;
    }
    txtIPStatus->setText(tr("取得中です。"));
}

} // namespace zw::tools
