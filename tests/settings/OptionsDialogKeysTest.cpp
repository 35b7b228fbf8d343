// The options dialog from the keyboard: Tab order, the colour swatches, the keys of the buttons.

#include "settings/ColorSwatch.h"
#include "settings/SettingsStore.h"
#include "settings/frmOPTION.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace zw;
using settings::frmOPTION;
using zw::test::TempDir;

namespace {

struct KeysFixture : ::testing::Test {
    TempDir dir;
    settings::SettingsStore store{dir.path()};
    QPointer<frmOPTION> dialog;
    bool mainShown = false;

    void SetUp() override {
        settings::OptionsHost host;
        host.interfaceEntries = [] { return QStringList{"0: lo", "1: eth0"}; };
        host.showMainWindow = [this] { mainShown = true; };
        dialog = new frmOPTION(store, host);
        dialog->show();
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog))
            GTEST_SKIP() << "the platform gives the dialog no keyboard focus";
    }
    void TearDown() override { delete dialog.data(); }

    QWidget* focused() const { return QApplication::focusWidget(); }
    // The control that has the focus, seen through the line edit of an editable box.
    QWidget* focusedControl() const {
        QWidget* w = focused();
        if (w && qobject_cast<QComboBox*>(w->parentWidget()))
            return w->parentWidget();
        return w;
    }
    void tab(Qt::KeyboardModifiers mods = Qt::NoModifier) const {
        QTest::keyClick(focused(), mods & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, mods);
    }
    QPoint at(const QWidget* w) const { return w->mapTo(dialog, QPoint(0, 0)); }
};

// One round of Tab visits every control once, never going back up and to the left.
TEST_F(KeysFixture, TabFollowsThePositionsOnTheScreen) {
    QWidget* first = focusedControl();
    ASSERT_EQ(first, dialog->chOPEN) << "the focus starts at the top left";
    QList<QWidget*> seen{first};
    for (int i = 0; i < 200; ++i) {
        tab();
        if (focusedControl() == first)
            break;
        seen << focusedControl();
    }
    ASSERT_EQ(focusedControl(), first) << "Tab comes round";
    // Four sections of eight boxes and checks, one interface box, two lists of a check and
    // twenty boxes, four buttons; the two swatches are one stop.
    EXPECT_EQ(seen.size(), 8 + 1 + 1 + 2 * 21 + 4 + 1);
    for (qsizetype i = 1; i < seen.size(); ++i) {
        const QPoint a = at(seen[i - 1]);
        const QPoint b = at(seen[i]);
        EXPECT_TRUE(b.x() > a.x() || b.y() > a.y())
            << seen[i - 1]->objectName().toStdString() << " -> "
            << seen[i]->objectName().toStdString();
    }
    EXPECT_EQ(QSet<QWidget*>(seen.begin(), seen.end()).size(), seen.size());
    EXPECT_TRUE(seen.contains(dialog->lblCOLOR[0]));
    EXPECT_FALSE(seen.contains(dialog->lblCOLOR[1]));
}

// The swatches are one stop a few Tabs from the start; the arrows move between them, Tab
// comes back to the one used last, and Space opens the chooser.
TEST_F(KeysFixture, SwatchesAreOneStopWithArrowsInside) {
    int tabs = 0;
    while (focused() != dialog->lblCOLOR[0] && tabs < 60) {
        tab();
        ++tabs;
    }
    ASSERT_EQ(focused(), dialog->lblCOLOR[0]);
    EXPECT_LE(tabs, 6);

    tab();
    EXPECT_EQ(focused(), dialog->Check6) << "the second swatch is not a stop of its own";
    tab(Qt::ShiftModifier);
    EXPECT_EQ(focused(), dialog->lblCOLOR[0]);

    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused(), dialog->lblCOLOR[1]);
    QTest::keyClick(focused(), Qt::Key_Right);
    EXPECT_EQ(focused(), dialog->lblCOLOR[0]) << "the arrows go round";
    QTest::keyClick(focused(), Qt::Key_Left);
    EXPECT_EQ(focused(), dialog->lblCOLOR[1]);
    tab();
    EXPECT_EQ(focused(), dialog->Check6);
    tab(Qt::ShiftModifier);
    EXPECT_EQ(focused(), dialog->lblCOLOR[1]) << "Tab comes back to the swatch used last";

    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_NE(dialog->colorChooser(), nullptr);
    dialog->colorChooser()->setCurrentColor(QColor(1, 2, 3));
    dialog->colorChooser()->accept();
    EXPECT_EQ(dialog->lblCOLOR[1]->colorRef(), 1 | 2 << 8 | 3 << 16);
}

// The focused swatch draws a frame that stands out whatever its colour.
TEST_F(KeysFixture, FocusedSwatchShowsAFrame) {
    settings::ColorSwatch* swatch = dialog->lblCOLOR[0];
    for (const std::int32_t ref : {0, 0xffffff, 0x0000c0}) {
        SCOPED_TRACE(ref);
        swatch->setColorRef(ref);
        dialog->Check6->setFocus(Qt::TabFocusReason);
        const QImage plain = swatch->grab().toImage();
        swatch->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(swatch->hasFocus());
        const QImage framed = swatch->grab().toImage();
        ASSERT_EQ(plain.size(), framed.size());
        // Half-way along the top, four pixels in: the inner line of the frame.
        const QPoint probe(framed.width() / 2 * framed.devicePixelRatio(),
                           3 * framed.devicePixelRatio());
        EXPECT_NE(framed.pixelColor(probe), plain.pixelColor(probe));
        EXPECT_NE(framed.pixelColor(probe), swatch->color());
    }
}

// Alt+O is OK, Alt+E is 推奨設定 and Alt+D is デフォルト, while the captions read as
// before; Enter is OK as the default button.
TEST_F(KeysFixture, ButtonsHaveTheirKeys) {
    const QKeySequence altO(Qt::ALT | Qt::Key_O);
    const QKeySequence altE(Qt::ALT | Qt::Key_E);
    EXPECT_EQ(QKeySequence::mnemonic(dialog->Command1->text()), altO);
    EXPECT_EQ(QKeySequence::mnemonic(dialog->Command3->text()), altE);
    EXPECT_EQ(dialog->Command5->shortcut(), QKeySequence(Qt::ALT | Qt::Key_D));
    EXPECT_TRUE(dialog->Command1->isDefault());

    dialog->cmbTIME->setEditText(QStringLiteral("25"));
    dialog->cmbTIME->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(mainShown);
    EXPECT_EQ(store.values.WatchInterval, "25");
    EXPECT_TRUE(dir.read("setting.ini").contains("time=25\r\n"));
}

TEST_F(KeysFixture, EscapeClosesWithoutStoring) {
    const QByteArray ini = dir.read("setting.ini");
    dialog->Check1->setChecked(!dialog->Check1->isChecked());
    QTest::keyClick(focused(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(mainShown);
    EXPECT_EQ(dir.read("setting.ini"), ini);
}

} // namespace
