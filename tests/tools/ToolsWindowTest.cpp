/*
 * Drives the tool window by clicking its widgets and calling its click handlers, then checks
 * texts, signals and enabled states. The fixture hands the window fakes for the LAN, the ports,
 * the names and the messages, and a thread pool of its own. To look at a run midway, a test blocks
 * a worker on a semaphore, checks the window, and then releases it. The address tests use real
 * HTTP over loopback servers, so they need an event loop turning while they wait. A signal spy has
 * to exist before the click it watches, and a blocked worker has to be released before the pool is
 * waited for.
 */
#include "LocalHttpServer.h"

#include "platform/fake/FakeLanBrowser.h"
#include "platform/fake/FakeNameResolver.h"
#include "platform/fake/FakeNeighbourTable.h"
#include "platform/fake/FakePortProbe.h"
#include "support/TempDir.h"
#include "tools/GlobalAddressFetch.h"
#include "tools/frmMACHINE.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace zw;
using namespace zw::tools;

namespace {

// A message service whose send can be held until the test lets it go.
class HeldServer : public platform::MessageSender {
public:
    // Set this before the click that sends: it is read on the thread that runs sendMessage.
    platform::MessageResult result = platform::MessageResult::Sent;
    // Both count permits, one per call: entered tells the test that a call has arrived, release
    // lets one held call go on.
    QSemaphore entered, release;
    bool hold = false;
    QMutex mutex;
    // Three entries per call, in the order recipient, sender, text, so the size divided by three
    // is the number of sends.
    QStringList seen;

    platform::MessageResult sendMessage(const QString& recipient, const QString& sender,
                                        const QString& text) override {
        {
            // The inner block ends the lock before the wait below; otherwise a held call would
            // keep the mutex for as long as the test holds it.
            QMutexLocker l(&mutex);
            seen << recipient << sender << text;
        }
        // Signalled after the texts are stored, so a test that has acquired entered knows the call
        // is already in seen.
        entered.release();
        if (hold)
            release.acquire();
        return result;
    }
};

QStringList lines(const QPlainTextEdit* box) {
    const QString text = box->toPlainText();
    // Splitting an empty string gives a list of one empty string, so an empty box is answered
    // separately as no lines at all. A text that ends in a newline still gives an empty last
    // entry.
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

class ToolsWindow : public ::testing::Test {
protected:
    ToolsWindow() {
        network.setProxy(QNetworkProxy::NoProxy); // only ever 127.0.0.1 here
        // The services hold plain pointers to members of this fixture, which therefore have to
        // outlive the window and its workers.
        services.browser = &browser;
        services.neighbours = &neighbours;
        services.ports = &ports;
        services.messages = &server;
        services.resolver = &resolver;
        services.pool = &pool;
        services.network = &network;
        // A placeholder on loopback for tests that never fetch; those that do put in their own
        // address before the window opens.
        services.globalIpUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    }
    ~ToolsWindow() override {
        // The pointer is null when the window has already closed and deleted itself, and deleting
        // null does nothing.
        delete window.data();
        // Workers may still be inside the fakes after the window is gone, so they are waited for
        // before the members are destroyed.
        pool.waitForDone();
    }
    frmMACHINE* open(const QString& computer = QStringLiteral("MYPC")) {
        // The old window is not deleted here, only forgotten, so a caller that opens a second one
        // has to see the first one gone.
        window = new frmMACHINE(services, computer);
        // Reports are collected in a list, where a test can compare them and count them.
        window->warn = [this](const QString& text) { warnings << text; };
        window->show();
        return window;
    }

    platform::FakeLanBrowser browser;
    platform::FakeNeighbourTable neighbours;
    platform::FakePortProbe ports;
    platform::FakeNameResolver resolver;
    HeldServer server;
    QThreadPool pool;
    QNetworkAccessManager network;
    ToolServices services;
    // Becomes null by itself when the window is destroyed, which is how the tests tell a closed
    // window from one that stayed open.
    QPointer<frmMACHINE> window;
    QStringList warnings;
};

} // namespace

TEST_F(ToolsWindow, FrameTabsAndTheLoadStep) {
    frmMACHINE* w = open(QStringLiteral("ZELKPC"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("TOOL@ZELK"));
    ASSERT_EQ(w->SSTab1->count(), 4);
    const char* captions[] = {"メッセンジャ", "ポートチェック", "グローバルIP", "LANマシン"};
    QPushButton* cancels[] = {w->Command3, w->Command4, w->Command5, w->Command6};
    // The three arrays run by tab index, and the frame numbers do not follow it: tab 0 holds
    // Frame3, tab 1 Frame2, tab 2 Frame1 and tab 3 Frame4.
    QGroupBox* frames[] = {w->Frame3, w->Frame2, w->Frame1, w->Frame4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w->SSTab1->tabText(i), QString::fromUtf8(captions[i]));
        EXPECT_TRUE(w->SSTab1->widget(i)->isAncestorOf(cancels[i])) << i;
        EXPECT_TRUE(w->SSTab1->widget(i)->isAncestorOf(frames[i])) << i;
        EXPECT_EQ(cancels[i]->text(), QStringLiteral("キャンセル"));
    }
    const std::pair<QWidget*, const char*> named[] = {
        {w->Command1, "Command1"}, {w->Command2, "Command2"}, {w->cmdScan, "cmdScan"},
        {w->cmdGET, "cmdGET"},     {w->Text1, "Text1"},       {w->Text9, "Text9"},
        {w->TextIP, "TextIP"},     {w->SSTab1, "SSTab1"}};
    for (const auto& [widget, name] : named)
        EXPECT_EQ(widget->objectName(), QLatin1String(name));
    EXPECT_EQ(w->Frame3->title(),
              QStringLiteral("PC名もしくはIPアドレスを入力して送信ボタンを押してください"));
    EXPECT_EQ(w->Frame2->title(), QStringLiteral("オープン状態ポートチェック"));
    EXPECT_EQ(w->Frame1->title(), QStringLiteral("グローバルIPアドレス取得"));
    EXPECT_EQ(w->Frame4->title(),
              QStringLiteral("LAN環境内のマシン名、IPアドレス一覧を取得できます"));
    EXPECT_EQ(w->Label1->text(), QStringLiteral("相手先(PC名／IPアドレス)"));
    EXPECT_EQ(w->Label2->text(), QStringLiteral("送信元"));
    EXPECT_EQ(w->Label3->text(), QStringLiteral("メッセージ内容"));
    EXPECT_EQ(w->Command2->text(), QStringLiteral("調査開始"));
    EXPECT_EQ(w->cmdScan->text(), QStringLiteral("チェック開始"));
    EXPECT_EQ(w->cmdGET->text(), QStringLiteral("取得"));
    // The default range covers all ports from 1 to 65535. The full port check further down leaves
    // these boxes alone and counts on that many probes.
    EXPECT_EQ(w->Text1->text(), QStringLiteral("1"));
    EXPECT_EQ(w->Text2->text(), QStringLiteral("65535"));

    // The load step.
    EXPECT_EQ(w->Text5->text(), QString());
    EXPECT_EQ(w->Text6->toPlainText(), QString());
    EXPECT_EQ(w->Text7->text(), QStringLiteral("ZELKPC"));

    // A fixed dialog, centred on the screen.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    const QRect screen = w->screen()->availableGeometry();
    // Centres are whole pixels, so an odd width or height can shift them by one; a distance of 2
    // allows one pixel on both axes.
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_LE(w->width(), 1024);
    EXPECT_LE(w->height(), 700);
}

TEST_F(ToolsWindow, EachIdleCancelButtonAndEscCloseTheWholeWindow) {
    // Passes 0 to 3 click the cancel button of their own tab; pass 4 goes back to tab 0 (4 % 4)
    // and presses Esc there.
    for (int i = 0; i < 5; ++i) {
        frmMACHINE* w = open();
        w->SSTab1->setCurrentIndex(i % 4);
        if (i < 4) {
            QPushButton* cancel[] = {w->Command3, w->Command4, w->Command5, w->Command6};
            QTest::mouseClick(cancel[i], Qt::LeftButton);
        } else {
            QTest::keyClick(w->SSTab1, Qt::Key_Escape);
        }
        QTest::qWait(0);
        // The window is destroyed by a deferred delete event, sent here by hand so that the
        // pointer is null before it is checked and the next pass opens another window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << i;
    }
}

TEST_F(ToolsWindow, TabOrderFollowsThePlacesOfTheControls) {
    frmMACHINE* w = open();
    // One row per tab index, listing its controls in the order the Tab key should visit them.
    const QList<QWidget*> tabs[] = {
        {w->Text5, w->Text7, w->Text6, w->txtSendStatus, w->Command1, w->Command3},
        {w->Text1, w->Text2, w->cmdScan, w->Text3, w->Text4, w->Command4},
        {w->txtIPStatus, w->cmdGET, w->TextIP, w->Command5},
        {w->Text9, w->Command2, w->Text8, w->Command6},
    };
    for (int t = 0; t < 4; ++t) {
        w->SSTab1->setCurrentIndex(t);
        const QList<QWidget*>& order = tabs[t];
        for (int i = 0; i + 1 < order.size(); ++i) {
            // The next control Tab reaches that is on this tab.
            QWidget* next = order[i]->nextInFocusChain();
            // The focus chain is a ring through the whole window, so controls of other tabs and
            // those Tab does not stop at are skipped. If nothing fits, the walk comes back to its
            // start and ends, and the comparison below fails instead of looping forever.
            while (next != order[i] && (!(next->focusPolicy() & Qt::TabFocus) ||
                                        !w->SSTab1->widget(t)->isAncestorOf(next)))
                next = next->nextInFocusChain();
            EXPECT_EQ(next, order[i + 1]) << t << " " << order[i]->objectName().toStdString();
            // and placed after it: lower, or on the same row further right.
            const QPoint a = order[i]->mapTo(w, QPoint(0, 0));
            const QPoint b = order[i + 1]->mapTo(w, QPoint(0, 0));
            // With a control at y 100 and 20 high, a next one at y 111 or more counts as lower.
            // One starting higher than that has to reach below y 100, which puts it on the same
            // row, and has to start further right.
            EXPECT_TRUE(b.y() > a.y() + order[i]->height() / 2 ||
                        (b.y() + order[i + 1]->height() > a.y() && b.x() > a.x()))
                << t << " " << order[i + 1]->objectName().toStdString();
        }
    }
    // Tab in the message and result boxes moves on instead of typing a tab.
    for (QPlainTextEdit* box : {w->Text6, w->Text4, w->TextIP, w->Text8})
        EXPECT_TRUE(box->tabChangesFocus()) << box->objectName().toStdString();
    EXPECT_EQ(w->Label1->buddy(), w->Text5);
    EXPECT_EQ(w->Label3->buddy(), w->Text6);
}

TEST_F(ToolsWindow, TheLanListRunsOnAWorkerWhileTheOtherTabsStayUsable) {
    browser.setWorkgroups({QStringLiteral("WORKGROUP")});
    browser.setMachines(QStringLiteral("WORKGROUP"),
                        {QStringLiteral("PC01"), QStringLiteral("PC02")});
    // Both names resolve, but only the address of PC01 gets a neighbour entry below, so the list
    // has to show one line with a hardware address and one with the failure text.
    resolver.addForward(QStringLiteral("PC01"), {192, 168, 1, 20});
    resolver.addForward(QStringLiteral("PC02"), {192, 168, 1, 21});
    neighbours.set({192, 168, 1, 20}, QByteArray::fromHex("001b44113ab7"));
    QSemaphore inside, release;
    // Runs inside the browser call and blocks it, so the survey stands still after the workgroups
    // are known and before any machine is returned.
    browser.setOnCall([&](const QString& call, const QString&) {
        if (call == QLatin1String("machines")) {
            inside.release();
            release.acquire();
        }
    });
    frmMACHINE* w = open();
    QSignalSpy done(w, &frmMACHINE::lanFinished);
    w->SSTab1->setCurrentIndex(3);
    QTest::mouseClick(w->Command2, Qt::LeftButton);
    // The time limit turns a survey that never starts into a failed test instead of a hang.
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    EXPECT_FALSE(w->Command2->isEnabled());
    EXPECT_EQ(w->Text9->text(), QStringLiteral("調査中です。"));
    // Calls the handler directly, because a mouse click on the disabled button would not reach it.
    EXPECT_TRUE(w->lanRunning());
    // A click now starts nothing new.
    w->Command2_Click();

    // Meanwhile the port check runs to its end on its own tab.
    QSignalSpy portsDone(w, &frmMACHINE::portCheckFinished);
    w->SSTab1->setCurrentIndex(1);
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portsDone.isEmpty(); }, 10000));
    // The survey is still blocked here, so the port check finished without waiting for it.
    EXPECT_TRUE(w->lanRunning());

    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    EXPECT_TRUE(w->Command2->isEnabled());
    EXPECT_EQ(w->Text9->text(), QStringLiteral("完了しました。"));
    // The bytes 001b44113ab7 come out as upper-case pairs with colons. PC02 has an address but no
    // neighbour entry, hence the text in brackets.
    const QStringList expected{QStringLiteral("Microsoft Windows Network"),
                               QStringLiteral("【WORKGROUP】"),
                               QStringLiteral("PC01,192.168.1.20,00:1B:44:11:3A:B7"),
                               QStringLiteral("PC02,192.168.1.21,(SendARP call failed)")};
    EXPECT_EQ(lines(w->Text8), expected);
    EXPECT_EQ(w->lanLines(), expected);
    // A single call for the workgroups shows that the second click during the run was ignored.
    EXPECT_EQ(browser.calls().count(QStringLiteral("workgroups")), 1);

    // A second run starts from an empty box.
    browser.setOnCall({});
    QTest::mouseClick(w->Command2, Qt::LeftButton);
    // The spy keeps the signal of the first run, so the second run is over when it holds two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() >= 2; }, 5000));
    EXPECT_EQ(lines(w->Text8), expected);
}

TEST_F(ToolsWindow, CancelDuringTheLanListStopsItAndACloseDropsTheRest) {
    browser.setWorkgroups({QStringLiteral("WORKGROUP")});
    browser.setMachines(QStringLiteral("WORKGROUP"), {QStringLiteral("PC01")});
    QSemaphore inside, release;
    browser.setOnCall([&](const QString& call, const QString&) {
        if (call == QLatin1String("machines")) {
            inside.release();
            release.acquire();
        }
    });
    open();
    QSignalSpy done(window, &frmMACHINE::lanFinished);
    QTest::mouseClick(window->Command2, Qt::LeftButton);
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    // The tab's cancel stops the survey at once; the window stays.
    QTest::mouseClick(window->Command6, Qt::LeftButton);
    ASSERT_FALSE(window.isNull());
    // The finish is signalled while the worker is still blocked in the browser, so cancelling does
    // not wait for the call to return.
    EXPECT_EQ(done.size(), 1);
    EXPECT_FALSE(window->lanRunning());
    EXPECT_TRUE(window->Command2->isEnabled());
    EXPECT_EQ(window->Text9->text(), QStringLiteral("取り消しました。"));
    release.release();
    EXPECT_TRUE(pool.waitForDone(5000));
    // Gives a late result from the worker the chance to be delivered to this thread; the checks
    // below then prove that it is ignored.
    QTest::qWait(10);
    // The machine listing under way was the last step: nothing of PC01 comes.
    EXPECT_EQ(window->Text9->text(), QStringLiteral("取り消しました。"));
    EXPECT_FALSE(window->Text8->toPlainText().contains(QStringLiteral("PC01")));

    // A run closed with the window: its results have no window to go to.
    QTest::mouseClick(window->Command2, Qt::LeftButton);
    // The hook is still set and its earlier permits are used up, so this run blocks at the same
    // place as the first.
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    release.release();
    // The hook refers to the two semaphores of this test, so the worker has to be through with
    // them before they go out of scope.
    EXPECT_TRUE(pool.waitForDone(5000));
    QTest::qWait(10);
}

TEST_F(ToolsWindow, CancelOfASendDropsItsResult) {
    frmMACHINE* w = open();
    w->Text5->setText(QStringLiteral("PC01"));
    // Set before the click, since the sending thread reads it.
    server.hold = true;
    QSignalSpy done(w, &frmMACHINE::messageFinished);
    // A cancelled send has a signal of its own; messageFinished has to stay silent, as the end of
    // the test checks.
    QSignalSpy cancelled(w, &frmMACHINE::messageCancelled);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    ASSERT_TRUE(server.entered.tryAcquire(1, 5000));
    EXPECT_EQ(w->txtSendStatus->text(), QStringLiteral("送信中です。"));
    QTest::mouseClick(w->Command3, Qt::LeftButton);
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(w->Command1->isEnabled());
    EXPECT_EQ(w->txtSendStatus->text(), QStringLiteral("取り消しました。"));
    server.release.release();
    EXPECT_TRUE(pool.waitForDone(5000));
    // Time for the result of the released send to arrive, if it were going to be shown after all.
    QTest::qWait(20);
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(ToolsWindow, MessageSendDisablesTheButtonAndReportsEachResult) {
    struct Case {
        platform::MessageResult result;
        const char* text;
    };
    // The same text is expected twice for a result: once through warn and once in the status box.
    const Case cases[] = {
        {platform::MessageResult::Sent, "送信が成功しました。"},
        {platform::MessageResult::RecipientNotFound, "PC名もしくはIPアドレスを確認してください。"},
        {platform::MessageResult::Failed, "送信に失敗しました。"},
        {platform::MessageResult::Refused, "送信に失敗しました。（接続が拒否されました）"},
        {platform::MessageResult::TimedOut, "送信に失敗しました。（時間切れです）"},
    };
    frmMACHINE* w = open(QStringLiteral("ME"));
    w->Text5->setText(QStringLiteral("PC01"));
    w->Text6->setPlainText(QStringLiteral("backup at 22:00"));
    server.hold = true;
    for (const Case& c : cases) {
        // No send is under way at this point, because the pass before has waited for its finish
        // signal.
        server.result = c.result;
        QSignalSpy done(w, &frmMACHINE::messageFinished);
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        ASSERT_TRUE(server.entered.tryAcquire(1, 5000));
        EXPECT_FALSE(w->Command1->isEnabled());
        // The handler is called directly, since the disabled button would swallow a mouse click
        // and the check inside the handler would go untested.
        w->Command1_Click(); // ignored while one is on its way
        QTest::qWait(20);
        // The send is still held, so nothing may have been reported yet.
        EXPECT_TRUE(warnings.isEmpty());
        server.release.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
        EXPECT_TRUE(w->Command1->isEnabled());
        EXPECT_EQ(warnings, QStringList{QString::fromUtf8(c.text)});
        EXPECT_EQ(w->txtSendStatus->text(), QString::fromUtf8(c.text));
        // Emptied so that the next pass again compares against exactly one report.
        warnings.clear();
        // The boxes keep their texts, for a correction and another try.
        EXPECT_EQ(w->Text5->text(), QStringLiteral("PC01"));
    }
    EXPECT_EQ(server.seen.mid(0, 3), (QStringList{QStringLiteral("PC01"), QStringLiteral("ME"),
                                                  QStringLiteral("backup at 22:00")}));
    // Five cases with three strings each make 15; an ignored second click that got through would
    // add three more.
    EXPECT_EQ(server.seen.size(), 3 * int(std::size(cases)));
}

TEST_F(ToolsWindow, PortCheckStatusResultsAndElapsedTime) {
    // Given out of order on purpose: the result below has to list 135 before 445.
    ports.setInUse({445, 135});
    QSemaphore inside, release;
    // Port 2000 lies far enough into the run for progress to be seen, and the block keeps the run
    // from ending before the checks are made.
    ports.setOnProbe([&](std::uint16_t port) {
        if (port == 2000) {
            inside.release();
            release.acquire();
        }
    });
    frmMACHINE* w = open();
    const QDate day(2024, 5, 1);
    // Two readings for the whole test. takeFirst needs a list that is not empty, so the window may
    // ask the clock at most twice, and the ignored second click must not use up a reading.
    QList<QDateTime> readings{QDateTime(day, QTime(0, 0, 10, 600)),
                              QDateTime(day, QTime(0, 0, 25, 300))};
    w->clock = [&readings] { return readings.takeFirst(); };
    QStringList statuses;
    // Records every change of the status text in order, including those that are replaced before
    // the test could read them.
    QObject::connect(w->Text3, &QLineEdit::textChanged, [&](const QString& t) { statuses << t; });
    QSignalSpy done(w, &frmMACHINE::portCheckFinished);
    w->Text4->setPlainText(QStringLiteral("old"));
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    EXPECT_EQ(w->Text4->toPlainText(), QString());
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    // The button stays enabled, and a click during the run starts nothing.
    EXPECT_TRUE(w->cmdScan->isEnabled());
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    // Keeps the event loop turning until a progress text has arrived; it has to come while the
    // probe of port 2000 is still held.
    QTRY_VERIFY_WITH_TIMEOUT(w->Text3->text().startsWith(QStringLiteral("ﾎﾟｰﾄﾁｪｯｸ中です。")), 5000);
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
    // One probe for each port from 1 to 65535. A run started by the second click would push the
    // count higher.
    EXPECT_EQ(ports.probes(), 65535);
    EXPECT_EQ(lines(w->Text4), (QStringList{QStringLiteral("135"), QStringLiteral("445")}));
    EXPECT_EQ(w->openPorts(), (std::vector<std::uint16_t>{135, 445}));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("開始しました。"));
    EXPECT_EQ(statuses.last(), QStringLiteral("完了しました。14.3 秒"));
    // Leaves out the first and last text, which are checked above; whatever came between has to be
    // a progress text.
    for (const QString& s : statuses.mid(1, statuses.size() - 2))
        EXPECT_TRUE(s.startsWith(QStringLiteral("ﾎﾟｰﾄﾁｪｯｸ中です。"))) << s.toStdString();
}

TEST_F(ToolsWindow, PortCheckOfASetRangeMarksListenersAndCanBeCancelled) {
    // Port 50001 lies one past the range used below and must not appear, while 50000 is its last
    // port and must. Ports 22 and 445 also listen, so only they carry the mark.
    ports.setInUse({22, 445, 50000, 50001});
    ports.setListening(std::vector<std::uint16_t>{22, 445});
    frmMACHINE* w = open();
    EXPECT_FALSE(w->Text1->isReadOnly());
    EXPECT_FALSE(w->Text2->isReadOnly());
    EXPECT_FALSE(w->lblPorts->text().isEmpty());
    QSignalSpy done(w, &frmMACHINE::portCheckFinished);

    // A range that is no range starts nothing and says so.
    for (const auto& [first, last] : {std::pair{"500", "400"}, std::pair{"", "10"}}) {
        w->Text1->setText(QLatin1String(first));
        w->Text2->setText(QLatin1String(last));
        QTest::mouseClick(w->cmdScan, Qt::LeftButton);
        EXPECT_FALSE(w->portCheckRunning()) << first;
        EXPECT_TRUE(w->Text3->text().startsWith(QStringLiteral("範囲が正しくありません"))) << first;
    }
    // The count is still zero, so the refused ranges did not reach the probe at all.
    EXPECT_EQ(ports.probes(), 0);
    // Typing keeps to port numbers.
    w->Text2->clear();
    // The letter has to be refused, and 70000 is above the highest port, 65535, so what is left in
    // the box must not count as acceptable.
    QTest::keyClicks(w->Text2, QStringLiteral("x70000"));
    EXPECT_FALSE(w->Text2->text().contains(QLatin1Char('x')));
    EXPECT_FALSE(w->Text2->hasAcceptableInput());

    w->Text1->setText(QStringLiteral("20"));
    w->Text2->setText(QStringLiteral("50000"));
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
    // Both ends belong to the range: 50000 - 20 + 1 is 49981 probes.
    EXPECT_EQ(ports.probes(), 50000 - 20 + 1);
    EXPECT_EQ(lines(w->Text4), (QStringList{QStringLiteral("22 待受"), QStringLiteral("445 待受"),
                                            QStringLiteral("50000")}));
    EXPECT_EQ(w->openPorts(), (std::vector<std::uint16_t>{22, 445, 50000}));
    EXPECT_EQ(w->listeningPorts(), (std::vector<std::uint16_t>{22, 445}));

    // The tab's cancel stops a run; the window stays.
    QSemaphore inside, release;
    // Installed between two runs, when no probe is using the old hook.
    ports.setOnProbe([&](std::uint16_t port) {
        if (port == 30) {
            inside.release();
            release.acquire();
        }
    });
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    QTest::mouseClick(w->Command4, Qt::LeftButton);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(w->portCheckRunning());
    // A cancelled check also signals its finish, so the spy holds the full run before it and this
    // one.
    EXPECT_EQ(done.size(), 2);
    EXPECT_EQ(w->Text3->text(), QStringLiteral("取り消しました。"));
    release.release();
    EXPECT_TRUE(pool.waitForDone(5000));
    QTest::qWait(10);
    // Checked again after the worker has ended, so that a late progress or finish text cannot
    // replace the cancelled one.
    EXPECT_EQ(w->Text3->text(), QStringLiteral("取り消しました。"));
    // The count goes on from the first run. Ports 20 to 30 are 11 probes, so a bound of 12 leaves
    // room for one more after the cancel.
    EXPECT_LE(ports.probes(), 50000 - 20 + 1 + 12);
}

TEST(GlobalAddressUrl, FromTheStoreElseTheDefault) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("zelkwatch.conf"));
    {
        // The file does not exist yet, so the key is missing and the default has to come back. The
        // block ends this store before the file is written, and a new one reads it.
        QSettings store(file, QSettings::IniFormat);
        EXPECT_EQ(GlobalAddressFetch::urlFromStore(store), QUrl(GlobalAddressFetch::DefaultUrl));
    }
    dir.write(QStringLiteral("zelkwatch.conf"),
              "[tool]\nGlobalIpUrl=http://192.0.2.7/cgi-bin/vizozazevir.cgi\n");
    QSettings store(file, QSettings::IniFormat);
    EXPECT_EQ(GlobalAddressFetch::urlFromStore(store),
              QUrl(QStringLiteral("http://192.0.2.7/cgi-bin/vizozazevir.cgi")));
    EXPECT_EQ(QUrl(GlobalAddressFetch::DefaultUrl).scheme(), QStringLiteral("https"));
}

TEST(GlobalAddressBody, OnlyTextIsShown) {
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray type;
        // Whether bodyText should return a value for this body and content type.
        bool text;
    };
    // An empty type counts as text, and a charset may be quoted and in upper case. The type
    // decides even for harmless bytes, as in the image row. The nul row gives its length, 11
    // characters plus the zero byte and the x, because a plain C string would end at the zero. The
    // bad utf-8 literal is split because a hex escape would otherwise take the digits of 203 as
    // part of itself.
    const Case cases[] = {
        {"plain", "203.0.113.9\n", "text/plain", true},
        {"html", "<html>REMOTE_ADDR=203.0.113.9</html>", "text/html; charset=iso-8859-1", true},
        {"json", "{\"ip\":\"203.0.113.9\"}", "application/json", true},
        {"no type", "203.0.113.9", "", true},
        {"utf-8", "アドレス 203.0.113.9", "text/plain; charset=\"UTF-8\"", true},
        {"image", "203.0.113.9", "image/png", false},
        {"octets", "203.0.113.9", "application/octet-stream", false},
        {"nul", QByteArray("203.0.113.9\0x", 13), "text/plain", false},
        {"escape", "\x1b[2J203.0.113.9", "text/plain", false},
        {"bad utf-8",
         "\xff\xfe"
         "203",
         "text/plain; charset=utf-8", false},
        {"unknown charset", "203.0.113.9", "text/plain; charset=no-such-set", false},
    };
    // Only the decision is compared here; the decoded text itself is checked by the fetch tests.
    for (const Case& c : cases)
        EXPECT_EQ(GlobalAddressFetch::bodyText(c.body, c.type).has_value(), c.text) << c.name;
}

// Adds one step to the fixture, a fetch from click to outcome, and keeps the text of the address
// box when it has to change windows.
class GlobalAddress : public ToolsWindow {
protected:
    // Clicks 取得 and waits for the outcome; true when the box took an answer.
    // A window takes its URL when it opens: another URL opens another window, which
    // shows what the last one showed.
    bool fetch(const QString& url) {
        if (!window || services.globalIpUrl != QUrl(url)) {
            // Carried over to the new window, so a caller can still check that a failed fetch left
            // the box alone.
            const QString shown = window ? window->TextIP->toPlainText() : QString();
            delete window.data();
            // Has to be in place before open, because the window made there takes the address from
            // the services.
            services.globalIpUrl = QUrl(url);
            open();
            window->TextIP->setPlainText(shown);
        }
        QSignalSpy done(window, &frmMACHINE::globalAddressFinished);
        QTest::mouseClick(window->cmdGET, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
        // The first argument of the signal says whether an answer was taken. After a timeout the
        // list is empty, and the fetch counts as failed.
        return !done.isEmpty() && done.first().first().toBool();
    }
};

TEST_F(GlobalAddress, AnAnswerOfSeveralLinesShowsWhole) {
    const QByteArray body = "Your address\r\nREMOTE_ADDR=203.0.113.9\r\nbye\r\n";
    test::LocalHttpServer http({200, "text/plain", body, true});
    ASSERT_TRUE(http.isListening());
    EXPECT_TRUE(fetch(http.url()));
    // The line ends of the body are CR LF, and no CR may be left in the lines. The last line end
    // gives the empty fourth entry.
    EXPECT_EQ(lines(window->TextIP), (QStringList{QStringLiteral("Your address"),
                                                  QStringLiteral("REMOTE_ADDR=203.0.113.9"),
                                                  QStringLiteral("bye"), QString()}));
    EXPECT_EQ(http.requests(), 1);
}

TEST_F(GlobalAddress, FailuresLeaveTheBoxAsItWas) {
    // 10 MB against a limit of 65536 bytes, 160 times too much.
    const QByteArray big(10 * 1024 * 1024, 'a');
    test::LocalHttpServer sized({200, "text/plain", big, true});
    // Sent without a length, so the client can find out that it is too long only by counting what
    // arrives.
    test::LocalHttpServer unsized({200, "text/plain", big + "\n", false});
    test::LocalHttpServer binary({200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), true});
    test::LocalHttpServer missing({404, "text/html", "<h1>Not Found</h1>", true});
    // A port nothing listens on: bind one, note it, close it.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    // The system picked the port, and it has to be read before close, after which the server no
    // longer reports it.
    const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(gone.serverPort());
    gone.close();

    open();
    window->TextIP->setPlainText(QStringLiteral("198.51.100.1"));
    struct Case {
        const char* name;
        QString url;
        const char* reason; // null: Qt's own text
    };
    const Case cases[] = {
        {"no server", closed, "接続が拒否されました"},
        {"10 MB with its length", sized.url(), "応答が大きすぎます（65536 バイト超）"},
        {"10 MB to the end of the connection", unsized.url(),
         "応答が大きすぎます（65536 バイト超）"},
        {"not text", binary.url(), "応答がテキストではありません"},
        {"not found", missing.url(), nullptr},
        {"not http", QStringLiteral("file:///etc/hostname"),
         "アドレスがhttpでもhttpsでもありません"}};
    // The addresses all differ, so fetch opens a new window in each pass and hands the box text on
    // to it.
    for (const Case& c : cases) {
        EXPECT_FALSE(fetch(c.url)) << c.name;
        EXPECT_EQ(window->TextIP->toPlainText(), QStringLiteral("198.51.100.1")) << c.name;
        EXPECT_FALSE(window->fetching()) << c.name;
        // The status names the reason.
        const QString status = window->txtIPStatus->text();
        const QString failed = QStringLiteral("取得できませんでした。");
        // A known reason has to match in full. For Qt's own text only the shape is checked: the
        // fixed part and the opening bracket take 12 characters and the closing one makes 13, so
        // more than 14 means a reason of at least two.
        if (c.reason)
            EXPECT_EQ(status, failed + QStringLiteral("（") + QString::fromUtf8(c.reason) +
                                  QStringLiteral("）"))
                << c.name;
        else
            EXPECT_TRUE(status.startsWith(failed + QStringLiteral("（")) && status.size() > 14)
                << c.name << ": " << status.toStdString();
    }
}

TEST_F(GlobalAddress, ASilentServerTimesOutAndAFetchCanBeCancelled) {
    // Accepts the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));

    // This local object hides the fixture's fetch method. It is used without a window so that the
    // deadline can be cut to 300 ms.
    GlobalAddressFetch fetch(network);
    fetch.setDeadlineMs(300);
    QSignalSpy failed(&fetch, &GlobalAddressFetch::failed);
    ASSERT_TRUE(fetch.start(url));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 10000));
    EXPECT_EQ(failed.first().first().toString(), QStringLiteral("時間切れです"));
    EXPECT_FALSE(fetch.running());

    // The window does its own fetch from the same silent server, which keeps it busy until the
    // cancel.
    services.globalIpUrl = url;
    open();
    QSignalSpy done(window, &frmMACHINE::globalAddressFinished);
    QTest::mouseClick(window->cmdGET, Qt::LeftButton);
    EXPECT_EQ(window->txtIPStatus->text(), QStringLiteral("取得中です。"));
    ASSERT_TRUE(window->fetching());
    QTest::mouseClick(window->Command5, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    ASSERT_FALSE(window.isNull());
    // Unlike a cancelled message, a cancelled fetch uses the ordinary finish signal, with false as
    // its argument.
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_EQ(window->txtIPStatus->text(),
              QStringLiteral("取得できませんでした。（取り消しました）"));
}

TEST_F(GlobalAddress, ASecondClickWhileFetchingStartsNothing) {
    test::LocalHttpServer http({200, "text/plain", "203.0.113.9", true});
    services.globalIpUrl = QUrl(http.url());
    open();
    QSignalSpy done(window, &frmMACHINE::globalAddressFinished);
    window->cmdGET_Click();
    // No event loop runs between the two calls, so the first fetch cannot have finished when the
    // second one comes.
    window->cmdGET_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    // Leaves time for a second fetch to show up in the counts below, had one been started.
    QTest::qWait(50);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(http.requests(), 1);
    EXPECT_EQ(window->TextIP->toPlainText(), QStringLiteral("203.0.113.9"));
}
