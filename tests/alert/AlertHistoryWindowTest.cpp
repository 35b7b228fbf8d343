/*
 * Shows the real alert history window and checks that it keeps inside the screen's available area
 * and can be left by keyboard.
 */
#include "alert/AlertHistory.h"
#include "alert/frmAlertHistory.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace zw::alert;

namespace {

// Takes the frame geometry, so the title bar and borders have to fit as well.
bool onScreen(const QWidget& w) {
    return w.screen()->availableGeometry().contains(w.frameGeometry());
}

} // namespace

TEST(AlertHistoryWindow, OpensWhollyOnTheScreenAndStaysThere) {
    AlertHistory history;
    frmAlertHistory window(history);
    const QRect area = window.screen()->availableGeometry();
    // Larger than the screen: the window shrinks to it.
    window.resize(area.width() + 400, area.height() + 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(onScreen(window)) << window.frameGeometry().x() << ','
                                  << window.frameGeometry().y();

    // Moved half off the screen and shown again: it comes back inside.
    window.hide();
    window.resize(600, 300);
    window.move(area.right() - 100, area.bottom() - 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(onScreen(window));
    // A window that fits is only moved back, not resized.
    EXPECT_EQ(window.size(), QSize(600, 300));
}

TEST(AlertHistoryWindow, EscClosesFromTheListAndTabReachesTheButton) {
    AlertHistory history;
    frmAlertHistory window(history);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() reports a widget of this window only while the window is active,
    // so the test waits for that before it sends keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.list()->setFocus();
    auto* close = window.findChild<QPushButton*>(QStringLiteral("cmdClose"));
    ASSERT_NE(close, nullptr);
    // A QTableView by default uses Tab to go to the next cell; here it has to leave the list.
    QTest::keyClick(window.list(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}
