// The options dialog, driven through the real main window and its options button.

#include "app/OptionsBinding.h"
#include "platform/fake/FakePlatform.h"
#include "settings/ColorRef.h"
#include "settings/ColorSwatch.h"
#include "settings/ComputerList.h"
#include "settings/frmOPTION.h"
#include "shell/frmMain.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

// googletest finds PrintTo by the namespace of the argument's type, and QString is in the global
// one, so this must stay outside the anonymous namespace. Without it a failed comparison would not
// show the text in readable form.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace zw;
using settings::frmOPTION;
using zw::test::TempDir;

namespace {

// The colour chooser keeps its custom colours in Qt's own per-user file; the tests keep
// theirs in a folder of their own instead of the user's.
class PrivateConfigHome : public ::testing::Environment {
public:
    // Environments are set up before the first test runs, so the variable is in place before any
    // dialog makes Qt look for its settings.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }

private:
    QTemporaryDir dir_;
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS, as googletest requires.
// googletest owns the object and deletes it, so nothing here may do so; the variable exists only
// to make the call happen.
const auto* const privateConfigHome = ::testing::AddGlobalTestEnvironment(new PrivateConfigHome);

// A list file as the program writes it: 21 quoted CR LF lines, slot 0 first.
QByteArray listFile(const QString& slot0, const std::map<int, QString>& boxes = {}) {
    // The keys of boxes are slot numbers, one more than the index of the box in the dialog: {3,
    // "THIRD"} stands for txtPC[2]. Slots without a key become empty quoted lines. Quotes inside a
    // text are not escaped here, so expected entries must not contain them.
    QByteArray out = "\"" + slot0.toUtf8() + "\"\r\n";
    for (int k = 1; k <= 20; ++k) {
        auto it = boxes.find(k);
        out += "\"" + (it == boxes.end() ? QByteArray() : it->second.toUtf8()) + "\"\r\n";
    }
    return out;
}

// Every setting different from the recommended values, so each change shows.
const QByteArray StartIni = "[main]\r\ntime=45\r\nopen=1\r\nstart=0\r\npacket=0\r\nbeep=1\r\n"
                            "logflag=1\r\nbackcolor=255\r\nfontcolor=65280\r\nwindow=0\r\n"
                            "front=0\r\napp=1\r\nnc=\r\n";

// The order of the members matters: watch is built from store, log and the fake platform, and
// window refers to watch. Destruction runs backwards, so the window goes first, while everything
// it uses still exists.
struct OptionsFixture : ::testing::Test {
    TempDir dir;
    platform::FakePlatform fake;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{QStringLiteral("TITLE"), dir.file("logs")};
    shell::Watch watch{store, log, fake.platform};
    std::unique_ptr<shell::frmMain> window;

    OptionsFixture() {
        // The number shown before an interface is its position from 0, not the first number of its
        // row: the second row, with 2, appears as "1: eth0 ...". The last row, "2: wlan0", is what
        // the main window's label shows after loading.
        fake.interfaces->rows = {
            {1, "lo", "lo"}, {2, "eth0", "eth0 (有線 LAN ｱﾀﾞﾌﾟﾀ, rev 2)"}, {3, "wlan0", "wlan0"}};
    }

    // Start-up as the program does it: files, then the main window and its load.
    void start(const QByteArray& ini = StartIni) {
        // The file must be there before ReadSettings, and settings and lists must be read before
        // the window loads. A test that needs its own list files writes them before calling start.
        dir.write("setting.ini", ini);
        store.ReadSettings();
        store.readLists();
        window = std::make_unique<shell::frmMain>(watch);
        window->load();
        app::bindOptionsDialog(*window, watch);
        window->show();
    }

    // Hidden dialogs are included, so an empty result means that the dialog is gone and not merely
    // out of sight.
    static QList<frmOPTION*> dialogs() {
        QList<frmOPTION*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<frmOPTION*>(w))
                out << d;
        return out;
    }

    // The options button, as the user clicks it.
    frmOPTION* open() {
        // The result is nullptr when no dialog became visible. With a dialog already up, the click
        // must lead back to the same one, which OneDialogAtATime relies on.
        QTest::mouseClick(window->cmdOPTION, Qt::LeftButton);
        for (frmOPTION* d : dialogs())
            if (d->isVisible())
                return d;
        return nullptr;
    }

    // Objects released with deleteLater are destroyed only when their DeferredDelete event is
    // delivered, and no event loop does that between the steps of a test. Call this before
    // checking that a QPointer has become null.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QByteArray file(const char* name) const { return dir.read(QString::fromLatin1(name)); }
    QString interfaceLabel() const { return window->lblSoJu[3]->text(); }
};

TEST_F(OptionsFixture, ControlsCarryTheirNamesAndCaptions) {
    start();
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "frmOPTION");
    EXPECT_EQ(d->windowTitle(), "オプション");

    const std::pair<const char*, const char*> checks[] = {
        {"ckPCOK", "許可設定を有効にする"},   {"ckPCNG", "拒否設定を有効にする"},
        {"chOPEN", "起動時に画面表示"},       {"Check1", "起動時に監視を開始"},
        {"Check4", "終了時にログ自動保存"},   {"Check2", "通信パケット量を監視"},
        {"Check6", "常に手前に表示"},         {"Check3", "侵入時に音を鳴らす"},
        {"Check5", "別ウィンドウによる通知"}, {"cheAppO", "アプリケーション監視"}};
    for (const auto& [name, caption] : checks) {
        auto* c = d->findChild<QCheckBox*>(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->text(), QString::fromUtf8(caption)) << name;
    }
    // "&OK" is shown as "OK" with Alt+O as its key.
    const std::pair<const char*, const char*> buttons[] = {{"Command1", "&OK"},
                                                           {"Command2", "キャンセル"},
                                                           {"Command3", "推奨設定(&E)"},
                                                           {"Command5", "デフォルト"}};
    for (const auto& [name, caption] : buttons) {
        auto* b = d->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), QString::fromUtf8(caption)) << name;
    }
    for (const char* name : {"Combo1", "cmbTIME"})
        EXPECT_NE(d->findChild<QComboBox*>(name), nullptr) << name;
    for (const char* name : {"lblCOLOR_0", "lblCOLOR_1"})
        EXPECT_NE(d->findChild<settings::ColorSwatch*>(name), nullptr) << name;
    for (int i = 0; i < 20; ++i) {
        // Ties the object name to the position in the array, so txtPC_0 must be the very widget at
        // txtPC[0] and not just some line edit.
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("txtPC_%1").arg(i)), d->txtPC[size_t(i)]);
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("txtPC2_%1").arg(i)),
                  d->txtPC2[size_t(i)]);
    }

    // Every text the dialog shows: section headers with their leading space, the numbers of
    // both lists' boxes, the captions beside the lists.
    QMap<QString, int> labels;
    // A ColorSwatch is a QLabel too and would add its own text to the count, so it is passed over.
    for (QLabel* l : d->findChildren<QLabel*>())
        if (!qobject_cast<settings::ColorSwatch*>(l))
            ++labels[l->text()];
    for (const char* text :
         {" 起動設定", " ログ設定", " ディスプレイ設定", " 詳細設定",
          " 許可マシンリスト（PC名／IPアドレス）", " 拒否マシンリスト（PC名／IPアドレス）",
          "背景色", "文字色", "監視対象ネットワークカード", "ログ間隔", "秒"})
        EXPECT_EQ(labels.value(QString::fromUtf8(text)), 1) << text;
    // Each number from 1 to 20 appears twice, once beside each of the two lists.
    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ(labels.value(QString::number(n)), 2) << n;
    // Each number names the box beside it.
    for (QLabel* l : d->findChildren<QLabel*>()) {
        // toInt returns 0 for ordinary captions as well; only the flag tells them apart. It guards
        // the index n - 1, which would be out of range for 0.
        bool isNumber = false;
        const int n = l->text().toInt(&isNumber);
        if (isNumber) {
            EXPECT_TRUE(l->buddy() == d->txtPC[size_t(n - 1)] ||
                        l->buddy() == d->txtPC2[size_t(n - 1)]);
        }
    }
}

TEST_F(OptionsFixture, OpeningHidesTheMainWindowAndShowsTheFiles) {
    dir.write("pcset.ini", listFile("OK", {{1, "PC1"}, {3, "192.0.2.7"}}));
    dir.write("pcset2.ini", "\"NG\"\r\n\"BAD\"\r\n"); // only two items
    start();
    // Memory differs from the files: opening must read the files again.
    store.AllowList[2] = QStringLiteral("stale");
    // Slot 5 lies beyond the two items of the deny file, so reading does not touch it. The dialog
    // must still show its box empty, which is checked further down.
    store.DenyList[5] = QStringLiteral("stale");
    store.values.WatchInterval = QStringLiteral("stale");

    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(window->isVisible());

    EXPECT_EQ(d->Combo1->count(), 3);
    EXPECT_EQ(d->Combo1->itemText(1), "1: eth0 (有線 LAN ｱﾀﾞﾌﾟﾀ, rev 2)");
    QStringList entries;
    for (int i = 0; i < d->cmbTIME->count(); ++i)
        entries << d->cmbTIME->itemText(i);
    EXPECT_EQ(entries.join(' '), "10 15 20 25 30 35 40 45 50 55 60");
    EXPECT_EQ(d->cmbTIME->currentText(), "45");

    EXPECT_TRUE(d->ckPCOK->isChecked());
    // Box i shows slot i + 1, because slot 0 feeds the check box: the entry in slot 3 appears in
    // txtPC[2].
    EXPECT_EQ(d->txtPC[0]->text(), "PC1");
    EXPECT_EQ(d->txtPC[1]->text(), "");
    EXPECT_EQ(d->txtPC[2]->text(), "192.0.2.7");
    EXPECT_FALSE(d->ckPCNG->isChecked());
    EXPECT_EQ(d->txtPC2[0]->text(), "BAD");
    // The deny file ends at slot 1: slot 4 keeps its text in memory, but its box is empty.
    EXPECT_EQ(store.DenyList[5], "stale");
    EXPECT_EQ(d->txtPC2[4]->text(), "");

    // The expected states follow StartIni: open, beep, logflag and app are 1, so chOPEN, Check3,
    // Check4 and cheAppO are on; start, packet, window and front are 0, so the other four are off.
    const std::pair<QCheckBox*, bool> checks[] = {
        {d->chOPEN, true}, {d->Check1, false}, {d->Check2, false}, {d->Check3, true},
        {d->Check4, true}, {d->Check5, false}, {d->Check6, false}, {d->cheAppO, true}};
    for (const auto& [box, on] : checks)
        EXPECT_EQ(box->isChecked(), on) << box->objectName().toStdString();
    // The colour number holds red in its lowest byte, then green, then blue: 255 is pure red, and
    // 65280 is 255 << 8, pure green.
    EXPECT_EQ(d->lblCOLOR[0]->colorRef(), 255);
    EXPECT_EQ(d->lblCOLOR[0]->color(), QColor(255, 0, 0));
    EXPECT_EQ(d->lblCOLOR[1]->color(), QColor(0, 255, 0));
}

// Combo1 shows NetworkCard, or the main window's interface label when that is empty.
TEST_F(OptionsFixture, InterfaceBoxShowsNetworkCardOrTheLabel) {
    // An interface that is no longer in the list, such as "7: gone", is still shown as stored,
    // because the box takes free text.
    struct Case {
        const char* nc;
        const char* shown; // nullptr: the interface label
    } cases[] = {{"", nullptr}, {"0: lo", "0: lo"}, {"7: gone", "7: gone"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nc);
        // The old window is destroyed before start builds the next one, so the two never share
        // watch.
        window.reset();
        start(QByteArray(StartIni).replace("nc=", QByteArray("nc=") + c.nc));
        EXPECT_EQ(interfaceLabel(), "2: wlan0"); // the last row, from the load
        frmOPTION* d = open();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Combo1->currentText(),
                  c.shown ? QString::fromUtf8(c.shown) : interfaceLabel());
        QTest::mouseClick(d->Command2, Qt::LeftButton);
        settle();
    }
}

// How the dialog can be left without storing: the button, Escape, the window's close button.
TEST_F(OptionsFixture, LeavingWithoutOkStoresNothing) {
    dir.write("pcset.ini", listFile("NG", {{2, "KEEP"}}));
    dir.write("pcset2.ini", listFile("OK"));
    start();
    const QByteArray ini = file("setting.ini");
    const QByteArray allow = file("pcset.ini");
    const QByteArray deny = file("pcset2.ini");
    // Taken after start, so the comparison covers what the dialog does and not what loading does.
    // Each way of leaving is tried on the same files, which have to come through all the rounds
    // unchanged.
    const settings::Settings before = store.values;

    const std::pair<const char*, std::function<void(frmOPTION*)>> ways[] = {
        {"キャンセル", [](frmOPTION* d) { QTest::mouseClick(d->Command2, Qt::LeftButton); }},
        {"Escape", [](frmOPTION* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close", [](frmOPTION* d) { d->close(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        frmOPTION* d = open();
        ASSERT_NE(d, nullptr);
        // Changes nearly every setting at once; together with the edits below, a store by mistake
        // would show in both setting.ini and pcset.ini.
        QTest::mouseClick(d->Command3, Qt::LeftButton); // 推奨設定
        d->txtPC[0]->setText(QStringLiteral("NEW"));
        d->ckPCOK->setChecked(true);
        d->Check6->setChecked(true);
        const QPointer<frmOPTION> guard(d);
        leave(d);
        settle();
        EXPECT_TRUE(guard.isNull()) << "the dialog is released";
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(file("setting.ini"), ini);
        EXPECT_EQ(file("pcset.ini"), allow);
        EXPECT_EQ(file("pcset2.ini"), deny);
        EXPECT_EQ(store.values, before);
        // After loading, the label begins with ﾛｸﾞ間隔; once OK has stored an interval it begins
        // with 監視間隔. The old wording therefore also shows that the steps of OK did not run.
        EXPECT_EQ(window->Label1[3]->text(), "ﾛｸﾞ間隔 : 45 秒");
    }
}

// What reaches the interval box, typed key by key or pasted whole, and what OK makes of it:
// nothing is stored unless it is whole seconds from 1 to a day.
TEST_F(OptionsFixture, IntervalBoxRefusesWhatTheWatchCannotUse) {
    // The two routes differ: typed keys are accepted or refused one at a time, pasted text as a
    // whole. For 0.001, typing loses 0, the point and both further zeros and keeps the 1, while
    // pasting leaves the box empty.
    enum Entry { Typed, Pasted };
    const struct {
        const char* input;
        Entry entry;
        const char* shown;  // the box's text after the input
        const char* stored; // nullptr: OK refuses
    } cases[] = {
        {"abc", Typed, "", nullptr},
        {"abc", Pasted, "", nullptr},
        {"0", Typed, "", nullptr},
        {"0.001", Typed, "1", "1"}, // only the 1 gets in
        {"0.001", Pasted, "", nullptr},
        {"-1", Typed, "1", "1"},
        {"-1", Pasted, "", nullptr},
        {"99999999999", Typed, "99999", nullptr},
        {"99999999999", Pasted, "", nullptr},
        {"", Typed, "", nullptr},
        {"86401", Pasted, "86401", nullptr},
        {"86400", Pasted, "86400", "86400"},
        {"30", Typed, "30", "30"},
    };
    // The window is started once, so a stored interval stays for the later cases. That is why
    // setting.ini is read again at the top of every round.
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.entry == Typed ? " typed" : " pasted"));
        const QByteArray ini = file("setting.ini");
        frmOPTION* d = open();
        ASSERT_NE(d, nullptr);
        QLineEdit* box = d->cmbTIME->lineEdit();
        // The dialog opens with the stored interval in the box; without clearing it, the input
        // would be added to that text.
        box->clear();
        if (c.entry == Typed) {
            QTest::keyClicks(box, QString::fromLatin1(c.input));
        } else {
            QApplication::clipboard()->setText(QString::fromLatin1(c.input));
            box->paste();
        }
        EXPECT_EQ(d->cmbTIME->currentText(), QString::fromLatin1(c.shown));
        const QPointer<frmOPTION> guard(d);
        // The box lets through some numbers that OK must still refuse: 86401 is one second more
        // than a day (24 * 60 * 60 = 86400), and the long row of nines stops at 99999.
        QTest::mouseClick(d->Command1, Qt::LeftButton);
        settle();
        if (c.stored) {
            EXPECT_TRUE(guard.isNull());
            EXPECT_EQ(store.values.WatchInterval, QString::fromLatin1(c.stored));
            EXPECT_EQ(window->Label1[3]->text(), QStringLiteral("監視間隔 : %1 秒").arg(c.stored));
            EXPECT_TRUE(file("setting.ini").contains("time=" + QByteArray(c.stored) + "\r\n"));
        } else {
            // An ASSERT, because the lines below use d, which would be dangling had the dialog
            // closed.
            ASSERT_FALSE(guard.isNull()) << "the dialog stays open";
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(d->lblTIMEError->isVisible());
            EXPECT_EQ(d->lblTIMEError->text(),
                      "ログ間隔は 1 から 86400 までの秒数で入力してください。");
            EXPECT_EQ(file("setting.ini"), ini) << "nothing is stored";
            EXPECT_FALSE(window->isVisible());
            QTest::keyClicks(box, QStringLiteral("5"));
            EXPECT_FALSE(d->lblTIMEError->isVisible()) << "typing again clears the message";
            // Leaves the refused dialog so that the main window comes back; the next round needs
            // its options button.
            QTest::mouseClick(d->Command2, Qt::LeftButton);
            settle();
        }
        EXPECT_TRUE(window->isVisible());
    }
}

// 推奨設定 and デフォルト set only the controls they name.
TEST_F(OptionsFixture, RecommendedAndDefaultSetOnlyTheirControls) {
    struct Expect {
        const char* time;
        bool chOPEN, check1, check2, check3, check4, check5;
        std::int32_t back, fore;
    };
    // Command3 turns over each of the six checks that StartIni sets and puts the interval at 10.
    // Command5 changes just the two colours: its row repeats StartIni's interval of 45 and its
    // check states. Cancelling after each round makes the second start from StartIni again.
    const std::pair<const char*, Expect> cases[] = {
        {"Command3", {"10", false, true, true, false, false, true, 12632256, 0}},
        {"Command5", {"45", true, false, false, true, true, false, 12632256, 0}},
    };
    start();
    for (const auto& [button, e] : cases) {
        SCOPED_TRACE(button);
        frmOPTION* d = open();
        ASSERT_NE(d, nullptr);
        // Controls neither button names.
        d->Check6->setChecked(true);
        // StartIni has app=1 and front=0, so both boxes now differ from the file. If a button
        // reloaded or reset them, the checks below would notice.
        d->cheAppO->setChecked(false);
        d->Combo1->setEditText(QStringLiteral("typed"));
        d->txtPC[4]->setText(QStringLiteral("A"));
        d->txtPC2[19]->setText(QStringLiteral("B"));
        d->ckPCOK->setChecked(true);
        const QByteArray ini = file("setting.ini");

        QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);

        EXPECT_EQ(d->cmbTIME->currentText(), e.time);
        EXPECT_EQ(d->chOPEN->isChecked(), e.chOPEN);
        EXPECT_EQ(d->Check1->isChecked(), e.check1);
        EXPECT_EQ(d->Check2->isChecked(), e.check2);
        EXPECT_EQ(d->Check3->isChecked(), e.check3);
        EXPECT_EQ(d->Check4->isChecked(), e.check4);
        EXPECT_EQ(d->Check5->isChecked(), e.check5);
        EXPECT_EQ(d->lblCOLOR[0]->colorRef(), e.back);
        // 12632256 is 0xC0C0C0, that is 192 in each of the three bytes.
        EXPECT_EQ(d->lblCOLOR[0]->color(), QColor(192, 192, 192));
        EXPECT_EQ(d->lblCOLOR[1]->colorRef(), e.fore);
        EXPECT_TRUE(d->Check6->isChecked());
        EXPECT_FALSE(d->cheAppO->isChecked());
        EXPECT_EQ(d->Combo1->currentText(), "typed");
        EXPECT_EQ(d->txtPC[4]->text(), "A");
        EXPECT_EQ(d->txtPC2[19]->text(), "B");
        EXPECT_TRUE(d->ckPCOK->isChecked());
        EXPECT_EQ(file("setting.ini"), ini) << "nothing is stored yet";
        EXPECT_TRUE(d->isVisible());
        QTest::mouseClick(d->Command2, Qt::LeftButton);
        settle();
    }
}

TEST_F(OptionsFixture, LeavingTheInterfaceBoxUpdatesTheLabelAtOnce) {
    // The stored card and the label differ on purpose: the label shows "2: wlan0" from loading,
    // the file says "0: lo". Each later change can then be traced to its source.
    start(QByteArray(StartIni).replace("nc=", "nc=0: lo"));
    const QByteArray ini = file("setting.ini");
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    d->activateWindow();
    // The label is updated when the box loses the focus, so the dialog must be the active window
    // first or the focus checks mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    d->Combo1->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(d->Combo1->hasFocus());

    d->Combo1->setCurrentIndex(1); // the user picks another interface
    EXPECT_EQ(interfaceLabel(), "2: wlan0") << "nothing happens while the box has the focus";
    QTest::keyClick(d->Combo1, Qt::Key_Tab);
    EXPECT_FALSE(d->Combo1->hasFocus());
    EXPECT_EQ(interfaceLabel(), "1: eth0 (有線 LAN ｱﾀﾞﾌﾟﾀ, rev 2)");

    QTest::mouseClick(d->Command2, Qt::LeftButton);
    settle();
    // Cancelling does not take the label back: it keeps the interface picked in the dialog, while
    // the settings in memory and on disk keep the old one.
    EXPECT_EQ(interfaceLabel(), "1: eth0 (有線 LAN ｱﾀﾞﾌﾟﾀ, rev 2)");
    EXPECT_EQ(store.values.NetworkCard, "0: lo");
    EXPECT_EQ(file("setting.ini"), ini);
}

TEST_F(OptionsFixture, OkShowsTheIntervalAndTheInterface) {
    start();
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    // Choosing an interface and pressing OK must update memory and both labels of the main window
    // in one go, without a restart.
    d->cmbTIME->setEditText(QStringLiteral("30"));
    d->Combo1->setCurrentIndex(0);
    QTest::mouseClick(d->Command1, Qt::LeftButton);
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Label1[3]->text(), "監視間隔 : 30 秒");
    EXPECT_EQ(interfaceLabel(), "0: lo");
    EXPECT_EQ(store.values.WatchInterval, "30");
    EXPECT_EQ(store.values.NetworkCard, "0: lo");
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(OptionsFixture, AlwaysOnTopFollowsCheck6) {
    start();
    // Every round stores the opposite of what the one before left, starting from front=0, so each
    // dialog must open with !onTop. The third round shows that switching on works again after
    // switching off.
    for (bool onTop : {true, false, true}) {
        SCOPED_TRACE(onTop);
        frmOPTION* d = open();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Check6->isChecked(), !onTop) << "the dialog shows the stored value";
        d->Check6->setChecked(onTop);
        QTest::mouseClick(d->Command1, Qt::LeftButton);
        settle();
        // Qt hides a window when its flags are changed, so it has to be shown again afterwards.
        // This check fails if that step is lost or comes too early.
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        EXPECT_EQ(store.values.AlwaysOnTop, onTop ? 1 : 0);
        // The line end in front ties the match to a whole line, so a longer key ending in "front"
        // could not satisfy it.
        EXPECT_TRUE(file("setting.ini").contains(onTop ? "\r\nfront=1\r\n" : "\r\nfront=0\r\n"));
    }
}

TEST_F(OptionsFixture, OkWithEmptyBoxesWritesTwentyOneLines) {
    start(); // no list files yet: opening creates them with "NG" alone
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(file("pcset.ini"), "\"NG\"\r\n");
    d->ckPCNG->setChecked(true);
    QTest::mouseClick(d->Command1, Qt::LeftButton);
    // The check box decides the first line: left off it writes NG, switched on it writes OK. The
    // 20 boxes follow even when empty, which replaces the one-line file from opening by 21 lines.
    EXPECT_EQ(file("pcset.ini"), listFile("NG"));
    EXPECT_EQ(file("pcset2.ini"), listFile("OK"));
    EXPECT_EQ(file("pcset.ini").count("\r\n"), 21);
    EXPECT_TRUE(settings::isInForce(store.DenyList));
    EXPECT_FALSE(settings::isInForce(store.AllowList));
}

// Every control into the files, byte for byte; other sections of setting.ini stay.
TEST_F(OptionsFixture, OkWritesTheFilesByteForByte) {
    start(StartIni + "[other]\r\nkeep=1\r\n");
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    d->txtPC[2]->setText(QStringLiteral("THIRD"));
    d->txtPC[19]->setText(QStringLiteral("10.0.0.20"));
    d->ckPCOK->setChecked(true);
    d->txtPC2[0]->setText(QStringLiteral("EVIL"));
    d->chOPEN->setChecked(false);
    d->Check1->setChecked(true);
    d->Check2->setChecked(true);
    d->Check3->setChecked(false);
    d->Check4->setChecked(false);
    d->Check5->setChecked(true);
    d->Check6->setChecked(true);
    d->cheAppO->setChecked(false);
    // Index 3 of 10, 15, 20, 25 gives the 25 expected in the file.
    d->cmbTIME->setCurrentIndex(3);
    d->Combo1->setCurrentIndex(2);
    // Pressed after all the other edits, Command5 replaces the colours 255 and 65280 by 12632256
    // and 0 and must leave the edits alone. The expected file shows both.
    QTest::mouseClick(d->Command5, Qt::LeftButton);
    QTest::mouseClick(d->Command1, Qt::LeftButton);

    EXPECT_EQ(file("pcset.ini"), listFile("OK", {{3, "THIRD"}, {20, "10.0.0.20"}}));
    EXPECT_EQ(file("pcset2.ini"), listFile("NG", {{1, "EVIL"}}));
    // The whole file is compared, which fixes the order of the keys, the CR LF line ends and the
    // section after [main].
    EXPECT_EQ(file("setting.ini"),
              "[main]\r\ntime=25\r\nopen=0\r\nstart=1\r\npacket=1\r\nbeep=0\r\n"
              "logflag=0\r\nbackcolor=12632256\r\nfontcolor=0\r\nwindow=1\r\n"
              "front=1\r\napp=0\r\nnc=2: wlan0\r\n[other]\r\nkeep=1\r\n");
}

// A comma inside an entry and text beyond ASCII come back unchanged through the files.
TEST_F(OptionsFixture, EntriesSurviveARoundTrip) {
    const QString entries[] = {QStringLiteral("PC,01"), QStringLiteral("経理部のＰＣ"),
                               QStringLiteral("ｹｲﾘ-01, 2F"), QStringLiteral(" lead")};
    start();
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    for (size_t i = 0; i < std::size(entries); ++i) {
        d->txtPC[i]->setText(entries[i]);
        // The deny list is filled from its end: entry 0 goes into box 19, which is slot 20, hence
        // deny[20 - i] below. This covers the last slots as well as the first.
        d->txtPC2[19 - i]->setText(entries[i]);
    }
    d->Combo1->setCurrentIndex(1);
    const QString card = QStringLiteral("1: eth0 (有線 LAN ｱﾀﾞﾌﾟﾀ, rev 2)");
    ASSERT_EQ(d->Combo1->currentText(), card);
    QTest::mouseClick(d->Command1, Qt::LeftButton);
    settle();

    EXPECT_TRUE(file("pcset.ini")
                    .startsWith("\"NG\"\r\n\"PC,01\"\r\n\"" +
                                QStringLiteral("経理部のＰＣ").toUtf8() + "\"\r\n"));
    EXPECT_TRUE(file("setting.ini").contains("\r\nnc=" + card.toUtf8() + "\r\n"));

    // The files as the next start reads them ...
    settings::ComputerList allow, deny;
    ASSERT_TRUE(settings::ReadComputerList(dir.file("pcset.ini"), allow));
    ASSERT_TRUE(settings::ReadComputerList(dir.file("pcset2.ini"), deny));
    for (size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(allow[i + 1], entries[i]);
        EXPECT_EQ(deny[20 - i], entries[i]);
    }
    // ... and as the dialog shows them when it opens again.
    store.values.NetworkCard.clear();
    store.AllowList.fill(QString());
    d = open();
    ASSERT_NE(d, nullptr);
    for (size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(d->txtPC[i]->text(), entries[i]);
        EXPECT_EQ(d->txtPC2[19 - i]->text(), entries[i]);
    }
    EXPECT_EQ(store.values.NetworkCard, card);
    EXPECT_EQ(d->Combo1->currentText(), card);
    EXPECT_EQ(interfaceLabel(), card);
}

// The chooser starts on black with sixteen black custom colours, every time.
TEST_F(OptionsFixture, SwatchOpensTheColourChooser) {
    // The expected number packs the chosen colour with red lowest: 10 + 20 * 256 + 30 * 65536 =
    // 1971210. The first round stores it for swatch 0, so in the third, where the choice is
    // rejected, the swatch must still hold that value.
    struct Case {
        int swatch;
        bool confirm;
        std::int32_t expected;
    } cases[] = {
        {0, true, 10 | 20 << 8 | 30 << 16}, {1, true, 10 | 20 << 8 | 30 << 16}, {0, false, 255}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.swatch * 10 + c.confirm);
        frmOPTION* d = open();
        ASSERT_NE(d, nullptr);
        // Custom colours are shared by all QColorDialogs of the process, so one choice could show
        // up in the next. Setting one to red proves that opening the chooser resets them.
        QColorDialog::setCustomColor(3, Qt::red); // left over from an earlier choice
        const std::int32_t before = d->lblCOLOR[size_t(c.swatch)]->colorRef();
        QTest::mouseClick(d->lblCOLOR[size_t(c.swatch)], Qt::LeftButton);
        QColorDialog* chooser = d->colorChooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(chooser->isVisible());
        // The chooser opens on black even though the swatch itself holds another colour.
        EXPECT_EQ(chooser->currentColor(), QColor(0, 0, 0));
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            EXPECT_EQ(QColorDialog::customColor(i), QColor(0, 0, 0)) << i;
        chooser->setCurrentColor(QColor(10, 20, 30));
        if (c.confirm)
            chooser->accept();
        else
            chooser->reject();
        settle();
        // The chooser is released after either answer; a pointer left behind would make a later
        // colorChooser() return a dead dialog.
        EXPECT_EQ(d->colorChooser(), nullptr);
        EXPECT_EQ(d->lblCOLOR[size_t(c.swatch)]->colorRef(), c.confirm ? c.expected : before);
        QTest::mouseClick(d->Command1, Qt::LeftButton);
        settle();
        EXPECT_EQ(c.swatch == 0 ? store.values.LogBackColor : store.values.LogForeColor,
                  c.confirm ? c.expected : before);
        // The main window's log takes the colours where it reads them next.
        window->Command4->click();
        // Command4 and Command5 are here the main window's buttons, not those of the dialog. The
        // palette is read only after the click, since the new colours are taken up at that point.
        EXPECT_EQ(window->lblJu->palette().color(QPalette::Base),
                  settings::colorFromRef(store.values.LogBackColor));
        window->Command5->click();
    }
}

TEST_F(OptionsFixture, TrayClickUnloadsWithoutSaving) {
    start();
    const QByteArray ini = file("setting.ini");
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    const QByteArray allow = file("pcset.ini");
    d->Check1->setChecked(true);
    d->txtPC[0]->setText(QStringLiteral("DROPPED"));
    const QPointer<frmOPTION> guard(d);

    // A single click on the tray icon drops the dialog like a cancel, but unlike cancel it does
    // not bring the main window back.
    window->trayMouse(shell::TrayAction::Click);
    settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(window->isVisible()) << "the main window stays hidden";
    EXPECT_EQ(file("setting.ini"), ini);
    EXPECT_EQ(file("pcset.ini"), allow);
    window->trayMouse(shell::TrayAction::Click); // nothing open: nothing happens

    // The double click shows the main window again, whose options button the next step needs.
    window->trayMouse(shell::TrayAction::DoubleClick);
    d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->Check1->isChecked()) << "a new dialog reads the files again";
    EXPECT_EQ(d->txtPC[0]->text(), "");
}

TEST_F(OptionsFixture, OneDialogAtATime) {
    start();
    frmOPTION* d = open();
    ASSERT_NE(d, nullptr);
    d->txtPC[0]->setText(QStringLiteral("typing"));
    window->trayMouse(
        shell::TrayAction::DoubleClick); // the main window comes back while the dialog is up
    // The second click on the options button must return the dialog already open, with the text
    // typed so far, instead of a new one that reads the files again.
    EXPECT_EQ(open(), d);
    EXPECT_EQ(dialogs().size(), 1);
    EXPECT_EQ(d->txtPC[0]->text(), "typing");

    // Closing the main window for good takes the dialog with it.
    const QPointer<frmOPTION> guard(d);
    // No settle() here: the dialog has to be destroyed together with the window, not at some later
    // event.
    window.reset();
    EXPECT_TRUE(guard.isNull());
}

// Without the main window: the order of OK's steps, and the two file errors.
struct HostLog {
    // Each callback adds one line, so the list shows the order of the calls. Some lines also
    // record what the files held at that moment, which makes the order of calls and file writes
    // visible.
    QStringList calls;
    // The callbacks keep this and dir by reference, so the HostLog and the folder must outlive the
    // dialog that gets the host.
    settings::OptionsHost host(const TempDir& dir) {
        settings::OptionsHost h;
        h.interfaceEntries = [] { return QStringList{"0: lo", "1: eth0"}; };
        h.interfaceLabel = [] { return QStringLiteral("1: eth0"); };
        // Tells the stages apart by values the test enters itself: time=30 appears in setting.ini
        // only once the settings are written, and X in pcset2.ini only once the lists are.
        h.setInterfaceLabel = [this, &dir](const QString& t) {
            calls << "label " + t +
                         (dir.read("setting.ini").contains("time=30") ? " after" : " before") +
                         " settings, lists " +
                         (dir.read("pcset2.ini").contains("X") ? "written" : "old");
        };
        h.setIntervalLabel = [this](const QString& t) { calls << "interval " + t; };
        h.setAlwaysOnTop = [this, &dir](bool on) {
            calls << QStringLiteral("top %1, settings %2")
                         .arg(on)
                         .arg(dir.read("setting.ini").contains("time=30") ? "written" : "old");
        };
        h.showMainWindow = [this] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            // A dialog that is hidden but not yet deleted counts as closed, so the test does not
            // depend on when deleteLater takes effect.
            const bool dialogShown = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
                return qobject_cast<frmOPTION*>(w) && w->isVisible();
            });
            calls << QStringLiteral("show, dialog %1").arg(dialogShown ? "open" : "closed");
        };
        h.warn = [this](const QString& t) { calls << "warn " + t; };
        return h;
    }
};

TEST(OptionsDialog, OkStoresInOrder) {
    TempDir dir;
    settings::SettingsStore store(dir.path());
    HostLog log;
    auto* d = new frmOPTION(store, log.host(dir));
    d->show();
    // A new store has no NetworkCard, so the box falls back to the host's interface label.
    EXPECT_EQ(d->Combo1->currentText(), "1: eth0");
    d->txtPC2[0]->setText(QStringLiteral("X"));
    d->cmbTIME->setEditText(QStringLiteral("30"));
    d->Check6->setChecked(true);
    d->Combo1->setCurrentIndex(0);
    QTest::mouseClick(d->Command1, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // OK goes through these steps in order: write both lists, set the interface label, write the
    // settings, apply the always-on-top state, close the dialog, show the main window. The
    // interval label is set between the interface label and the always-on-top call.
    EXPECT_EQ(log.calls, QStringList({"label 0: lo before settings, lists written",
                                      "interval 監視間隔 : 30 秒", "top 1, settings written",
                                      "show, dialog closed"}));
}

TEST(OptionsDialog, FileErrorsAreReported) {
    TempDir dir;
    // A folder where the settings file should be: it can be neither read nor replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("setting.ini")));
    settings::SettingsStore store(dir.path());
    store.values.WatchInterval = QStringLiteral("20");
    HostLog log;
    // The files are read in the constructor, so the read warning is already there before the
    // dialog is shown.
    QPointer<frmOPTION> d = new frmOPTION(store, log.host(dir));
    EXPECT_EQ(log.calls, QStringList{"warn 読み込みエラー"});
    EXPECT_EQ(d->cmbTIME->currentText(), "20") << "the settings keep what they held";
    d->show();
    d->cmbTIME->setEditText(QStringLiteral("35"));
    QTest::mouseClick(d->Command1, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The six calls are the read warning, the interface label, the interval label, the write
    // warning, the always-on-top call and the showing of the main window. A failed write is
    // reported but does not stop the remaining steps. The ASSERT protects the indexed checks
    // below.
    ASSERT_EQ(log.calls.size(), 6);
    EXPECT_EQ(log.calls[3], "warn INIファイル書き込みエラー");
    EXPECT_EQ(log.calls[5], "show, dialog closed");
    EXPECT_EQ(store.values.WatchInterval, "35") << "memory keeps the dialog's values";
    EXPECT_EQ(dir.read("pcset.ini"), listFile("NG")) << "the lists are written all the same";
    EXPECT_TRUE(d.isNull());
}

} // namespace
