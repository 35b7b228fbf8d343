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
    platform::MessageResult result = platform::MessageResult::Sent;
    QSemaphore entered, release;
    bool hold = false;
    QMutex mutex;
    QStringList seen;

    platform::MessageResult sendMessage(const QString& recipient, const QString& sender,
                                        const QString& text) override {
        {
            QMutexLocker l(&mutex);
            seen << recipient << sender << text;
        }
        entered.release();
        if (hold)
            release.acquire();
        return result;
    }
};

QStringList lines(const QPlainTextEdit* box) {
    const QString text = box->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

class ToolsWindow : public ::testing::Test {
protected:
    ToolsWindow() {
        network.setProxy(QNetworkProxy::NoProxy); // only ever 127.0.0.1 here
        services.browser = &browser;
        services.neighbours = &neighbours;
        services.ports = &ports;
        services.messages = &server;
        services.resolver = &resolver;
        services.pool = &pool;
        services.network = &network;
        services.globalIpUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    }
    ~ToolsWindow() override {
        delete window.data();
        pool.waitForDone();
    }
    frmMACHINE* open(const QString& computer = QStringLiteral("MYPC")) {
        window = new frmMACHINE(services, computer);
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
    EXPECT_EQ(w->Text1->text(), QStringLiteral("1"));
    EXPECT_EQ(w->Text2->text(), QStringLiteral("65535"));

    // The load step.
    EXPECT_EQ(w->Text5->text(), QString());
    EXPECT_EQ(w->Text6->toPlainText(), QString());
    EXPECT_EQ(w->Text7->text(), QStringLiteral("ZELKPC"));

    // A fixed dialog, centred on the screen.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_LE(w->width(), 1024);
    EXPECT_LE(w->height(), 700);
}

TEST_F(ToolsWindow, EachCancelButtonClosesTheWholeWindow) {
    for (int i = 0; i < 4; ++i) {
        frmMACHINE* w = open();
        w->SSTab1->setCurrentIndex(i);
        QPushButton* cancel[] = {w->Command3, w->Command4, w->Command5, w->Command6};
        QTest::mouseClick(cancel[i], Qt::LeftButton);
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << i;
    }
}

TEST_F(ToolsWindow, TheLanListRunsOnAWorkerWhileTheOtherTabsStayUsable) {
    browser.setWorkgroups({QStringLiteral("WORKGROUP")});
    browser.setMachines(QStringLiteral("WORKGROUP"),
                        {QStringLiteral("PC01"), QStringLiteral("PC02")});
    resolver.addForward(QStringLiteral("PC01"), {192, 168, 1, 20});
    resolver.addForward(QStringLiteral("PC02"), {192, 168, 1, 21});
    neighbours.set({192, 168, 1, 20}, QByteArray::fromHex("001b44113ab7"));
    QSemaphore inside, release;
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
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    EXPECT_FALSE(w->Command2->isEnabled());
    EXPECT_EQ(w->Text9->text(), QStringLiteral("調査中です。"));
    EXPECT_TRUE(w->lanRunning());
    // A click now starts nothing new.
    w->Command2_Click();

    // Meanwhile the port check runs to its end on its own tab.
    QSignalSpy portsDone(w, &frmMACHINE::portCheckFinished);
    w->SSTab1->setCurrentIndex(1);
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portsDone.isEmpty(); }, 10000));
    EXPECT_TRUE(w->lanRunning());

    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    EXPECT_TRUE(w->Command2->isEnabled());
    EXPECT_EQ(w->Text9->text(), QStringLiteral("完了しました。"));
    const QStringList expected{QStringLiteral("Microsoft Windows Network"),
                               QStringLiteral("【WORKGROUP】"),
                               QStringLiteral("PC01,192.168.1.20,00:1B:44:11:3A:B7"),
                               QStringLiteral("PC02,192.168.1.21,(SendARP call failed)")};
    EXPECT_EQ(lines(w->Text8), expected);
    EXPECT_EQ(w->lanLines(), expected);
    EXPECT_EQ(browser.calls().count(QStringLiteral("workgroups")), 1);

    // A second run starts from an empty box.
    browser.setOnCall({});
    QTest::mouseClick(w->Command2, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() >= 2; }, 5000));
    EXPECT_EQ(lines(w->Text8), expected);
}

TEST_F(ToolsWindow, ClosingDuringTheLanListDropsItsResults) {
    browser.setWorkgroups({QStringLiteral("WORKGROUP")});
    QSemaphore inside, release;
    browser.setOnCall([&](const QString& call, const QString&) {
        if (call == QLatin1String("machines")) {
            inside.release();
            release.acquire();
        }
    });
    open();
    QTest::mouseClick(window->Command2, Qt::LeftButton);
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    QTest::mouseClick(window->Command6, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    release.release();
    EXPECT_TRUE(pool.waitForDone(5000));
    QTest::qWait(10); // results that arrive now have no window to go to
}

TEST_F(ToolsWindow, MessageSendDisablesTheButtonAndReportsEachResult) {
    struct Case {
        platform::MessageResult result;
        const char* text;
    };
    const Case cases[] = {
        {platform::MessageResult::Sent, "送信が成功しました。"},
        {platform::MessageResult::RecipientNotFound, "PC名もしくはIPアドレスを確認してください。"},
        {platform::MessageResult::Failed, "送信に失敗しました。"},
    };
    frmMACHINE* w = open(QStringLiteral("ME"));
    w->Text5->setText(QStringLiteral("PC01"));
    w->Text6->setPlainText(QStringLiteral("backup at 22:00"));
    server.hold = true;
    for (const Case& c : cases) {
        server.result = c.result;
        QSignalSpy done(w, &frmMACHINE::messageFinished);
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        ASSERT_TRUE(server.entered.tryAcquire(1, 5000));
        EXPECT_FALSE(w->Command1->isEnabled());
        w->Command1_Click(); // ignored while one is on its way
        QTest::qWait(20);
        EXPECT_TRUE(warnings.isEmpty());
        server.release.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
        EXPECT_TRUE(w->Command1->isEnabled());
        EXPECT_EQ(warnings, QStringList{QString::fromUtf8(c.text)});
        warnings.clear();
        // The boxes keep their texts, for a correction and another try.
        EXPECT_EQ(w->Text5->text(), QStringLiteral("PC01"));
    }
    EXPECT_EQ(server.seen.mid(0, 3), (QStringList{QStringLiteral("PC01"), QStringLiteral("ME"),
                                                  QStringLiteral("backup at 22:00")}));
    EXPECT_EQ(server.seen.size(), 9);
}

TEST_F(ToolsWindow, PortCheckStatusResultsAndElapsedTime) {
    ports.setInUse({445, 135});
    QSemaphore inside, release;
    ports.setOnProbe([&](std::uint16_t port) {
        if (port == 2000) {
            inside.release();
            release.acquire();
        }
    });
    frmMACHINE* w = open();
    const QDate day(2024, 5, 1);
    QList<QDateTime> readings{QDateTime(day, QTime(0, 0, 10, 600)),
                              QDateTime(day, QTime(0, 0, 25, 300))};
    w->clock = [&readings] { return readings.takeFirst(); };
    QStringList statuses;
    QObject::connect(w->Text3, &QLineEdit::textChanged, [&](const QString& t) { statuses << t; });
    QSignalSpy done(w, &frmMACHINE::portCheckFinished);
    w->Text4->setPlainText(QStringLiteral("old"));
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    EXPECT_EQ(w->Text4->toPlainText(), QString());
    ASSERT_TRUE(inside.tryAcquire(1, 5000));
    // The button stays enabled, and a click during the run starts nothing.
    EXPECT_TRUE(w->cmdScan->isEnabled());
    QTest::mouseClick(w->cmdScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->Text3->text().startsWith(QStringLiteral("ﾎﾟｰﾄﾁｪｯｸ中です。")), 5000);
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
    EXPECT_EQ(ports.probes(), 65535);
    EXPECT_EQ(lines(w->Text4), (QStringList{QStringLiteral("135"), QStringLiteral("445")}));
    EXPECT_EQ(w->openPorts(), (std::vector<std::uint16_t>{135, 445}));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("開始しました。"));
    EXPECT_EQ(statuses.last(), QStringLiteral("完了しました。14.3 秒"));
    for (const QString& s : statuses.mid(1, statuses.size() - 2))
        EXPECT_TRUE(s.startsWith(QStringLiteral("ﾎﾟｰﾄﾁｪｯｸ中です。"))) << s.toStdString();
}

TEST(GlobalAddressUrl, FromTheStoreElseTheDefault) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("zelkwatch.conf"));
    {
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
        bool text;
    };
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
    for (const Case& c : cases)
        EXPECT_EQ(GlobalAddressFetch::bodyText(c.body, c.type).has_value(), c.text) << c.name;
}

class GlobalAddress : public ToolsWindow {
protected:
    // Clicks 取得 and waits for the outcome; true when the box took an answer.
    bool fetch(const QString& url) {
        services.globalIpUrl = QUrl(url);
        if (!window)
            open();
        QSignalSpy done(window, &frmMACHINE::globalAddressFinished);
        QTest::mouseClick(window->cmdGET, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
        return !done.isEmpty() && done.first().first().toBool();
    }
};

TEST_F(GlobalAddress, AnAnswerOfSeveralLinesShowsWhole) {
    const QByteArray body = "Your address\r\nREMOTE_ADDR=203.0.113.9\r\nbye\r\n";
    test::LocalHttpServer http({200, "text/plain", body, true});
    ASSERT_TRUE(http.isListening());
    EXPECT_TRUE(fetch(http.url()));
    EXPECT_EQ(lines(window->TextIP), (QStringList{QStringLiteral("Your address"),
                                                  QStringLiteral("REMOTE_ADDR=203.0.113.9"),
                                                  QStringLiteral("bye"), QString()}));
    EXPECT_EQ(http.requests(), 1);
}

TEST_F(GlobalAddress, FailuresLeaveTheBoxAsItWas) {
    const QByteArray big(10 * 1024 * 1024, 'a');
    test::LocalHttpServer sized({200, "text/plain", big, true});
    test::LocalHttpServer unsized({200, "text/plain", big + "\n", false});
    test::LocalHttpServer binary({200, "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), true});
    test::LocalHttpServer missing({404, "text/html", "<h1>Not Found</h1>", true});
    // A port nothing listens on: bind one, note it, close it.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(gone.serverPort());
    gone.close();

    open();
    window->TextIP->setPlainText(QStringLiteral("198.51.100.1"));
    struct Case {
        const char* name;
        QString url;
    };
    const Case cases[] = {{"no server", closed},
                          {"10 MB with its length", sized.url()},
                          {"10 MB to the end of the connection", unsized.url()},
                          {"not text", binary.url()},
                          {"not found", missing.url()},
                          {"not http", QStringLiteral("file:///etc/hostname")}};
    for (const Case& c : cases) {
        EXPECT_FALSE(fetch(c.url)) << c.name;
        EXPECT_EQ(window->TextIP->toPlainText(), QStringLiteral("198.51.100.1")) << c.name;
        EXPECT_FALSE(window->fetching()) << c.name;
    }
}

TEST_F(GlobalAddress, ASecondClickWhileFetchingStartsNothing) {
    test::LocalHttpServer http({200, "text/plain", "203.0.113.9", true});
    services.globalIpUrl = QUrl(http.url());
    open();
    QSignalSpy done(window, &frmMACHINE::globalAddressFinished);
    window->cmdGET_Click();
    window->cmdGET_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(http.requests(), 1);
    EXPECT_EQ(window->TextIP->toPlainText(), QStringLiteral("203.0.113.9"));
}
