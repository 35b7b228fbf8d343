/*
 * Checks the alert window and the dispatcher that opens it. The AlertWindow fixture opens windows
 * on a fixed work area with a slot register of its own and stops Timer1, so tests can call
 * Timer1_Timer() themselves and count exact ticks without waiting. The Dispatcher tests go through
 * frmDemo instead, where the windows share the process-wide register and keep their timer running.
 * An unloaded window frees its slot at once but is deleted later through the event queue, which is
 * why the tests hold QPointers and flush the deletes before they look.
 */
#include "alert/AlertBackground.h"
#include "alert/frmAlertWindow.h"
#include "alert/frmDemo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace zw::alert {
namespace {

AlertGeometry workArea1024x738() {
    AlertGeometry g;
    g.workArea = QRect(0, 0, 1024, 738);
    g.screen = QRect(0, 0, 1024, 768);
    return g;
}

// The bytes run blue, green, red from the high end: FF is 255, 73 is 115 and 46 is 70.
constexpr std::uint32_t Blue = 0x00FF7346; // RGB(70, 115, 255)

// deleteLater() waits for an event loop to take control; this carries out the pending deletes at
// once.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Steps a window's timer by hand until it unloads (bounded).
int ticksToUnload(frmAlertWindow* w, int limit = 5000) {
    QPointer<frmAlertWindow> p(w);
    for (int n = 1; n <= limit; ++n) {
        p->Timer1_Timer();
        // Unloading only schedules the deletion, so the window can still be asked right after its
        // last tick.
        if (p->animation().closed())
            return n;
    }
    return -1;
}

class AlertWindow : public ::testing::Test {
protected:
    frmAlertWindow* open(std::int32_t seconds = 4, bool fade = true, bool square = true) {
        auto* w = new frmAlertWindow(workArea1024x738(), reg);
        w->Timer1->setInterval(1000000); // the test steps the ticks itself
        EXPECT_TRUE(w->DisplayMessage(QStringLiteral("[マシン名]\r\nPC1\r\n"), seconds, fade, true,
                                      square, Blue));
        w->Timer1->stop();
        windows.append(w);
        return w;
    }
    void TearDown() override {
        // The pointer of a window that has deleted itself is null, and deleting null does nothing.
        // The others go here while reg still exists, since a window gives its slot back to it.
        for (const QPointer<frmAlertWindow>& w : windows)
            delete w.data();
        flushDeletes();
    }
    AlertSlotRegister reg;
    QList<QPointer<frmAlertWindow>> windows;
};

TEST_F(AlertWindow, IsAFramelessTopmostToolThatNeverTakesTheFocus) {
    frmAlertWindow* w = open();
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_TRUE(f & Qt::FramelessWindowHint);
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(f & Qt::WindowDoesNotAcceptFocus);
    // The type is compared under its mask because Qt::Tool shares bits with other window types: a
    // bare f & Qt::Tool would hold for a plain Qt::Window too.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zelk Monitor"));
    EXPECT_FALSE(w->CloseActivate());
    EXPECT_TRUE(w->isVisible());
    EXPECT_NE(QApplication::focusWidget(), w);
}

TEST_F(AlertWindow, ThreeAlertsStackUpwardsAndAFreedSlotIsTakenAgain) {
    frmAlertWindow* a = open();
    frmAlertWindow* b = open();
    frmAlertWindow* c = open();
    EXPECT_EQ(a->slot(), 1);
    EXPECT_EQ(b->slot(), 2);
    EXPECT_EQ(c->slot(), 3);
    EXPECT_EQ(a->size(), QSize(160, 67));
    EXPECT_EQ(a->pos(), QPoint(864, 671)); // 12960, 10070 twips
    // Each place is rounded on its own, 10070 / 15 = 671.3 and 9070 / 15 = 604.7, so neighbours
    // are 66 pixels apart here although a window is 67 high.
    EXPECT_EQ(b->pos(), QPoint(864, 605)); // 12960, 9070 twips

    QSignalSpy unloaded(a, &frmAlertWindow::unloaded);
    a->setCloseActivate(true);
    EXPECT_GT(ticksToUnload(a), 0);
    EXPECT_EQ(unloaded.count(), 1);
    // The slot is free as soon as the window unloads, before its deletion has run, so the next
    // alert need not wait for the event queue.
    EXPECT_FALSE(reg.isHeld(1));
    EXPECT_FALSE(frmAlertWindow::openWindows().contains(a));
    flushDeletes();
    EXPECT_TRUE(windows[0].isNull()) << "the window deletes itself";

    frmAlertWindow* d = open();
    EXPECT_EQ(d->slot(), 1);
    EXPECT_EQ(d->pos(), QPoint(864, 671));
}

TEST_F(AlertWindow, TheNinthSharesSlotEight) {
    for (int k = 1; k <= 9; ++k)
        open();
    EXPECT_EQ(windows[7]->slot(), 8);
    EXPECT_EQ(windows[8]->slot(), 8);
    // The slot alone decides the place, so the ninth window lies exactly over the eighth.
    EXPECT_EQ(windows[8]->pos(), windows[7]->pos());
    EXPECT_EQ(windows[7]->pos(), QPoint(864, 205)); // 11070 - 8000 = 3070 twips
}

TEST_F(AlertWindow, FadesInThroughTheWindowOpacity) {
    frmAlertWindow* w = open();
    EXPECT_EQ(w->alpha(), 0);
    EXPECT_DOUBLE_EQ(w->windowOpacity(), 0.0);
    // 25 ticks of 2 take the transparency from 100 to 50, and the next 25 take it to 0, which is
    // full alpha.
    for (int n = 0; n < 25; ++n)
        w->Timer1_Timer();
    EXPECT_EQ(w->alpha(), 128); // level 50
    // The tolerance is a little more than one alpha step, 1 / 255 = 0.0039.
    EXPECT_NEAR(w->windowOpacity(), 128 / 255.0, 0.005);
    for (int n = 0; n < 25; ++n)
        w->Timer1_Timer();
    EXPECT_EQ(w->alpha(), 255);
}

TEST_F(AlertWindow, AFourSecondAlertUnloadsAfterItsTimelineAndFreesItsSlot) {
    frmAlertWindow* w = open(4);
    // 50 ticks fade in, 400 show the alert for its four seconds, 51 fade out and one unloads: 502
    // in all.
    EXPECT_EQ(ticksToUnload(w), 50 + 400 + 51 + 1);
    EXPECT_EQ(w->alpha(), 0) << "102 kept the opacity of 100";
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(reg.mask(), 0);
}

TEST_F(AlertWindow, ClicksInTheThreeModes) {
    struct Case {
        int seconds;
        bool closes;
    } const cases[] = {{4, true}, {0, true}, {-1, false}};
    for (const Case& c : cases) {
        frmAlertWindow* w = open(c.seconds);
        // The fade-in is finished first, so each way out below starts at level 0.
        for (int n = 0; n < 50; ++n)
            w->Timer1_Timer();
        QTest::mouseClick(w->lblMessage, Qt::LeftButton); // the label passes it on
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(150, 60));
        // A count at or below 0 is the sign that the alert is on its way out. The alert opened
        // with -1 keeps its count above 0 through both clicks.
        EXPECT_EQ(w->animation().remaining() <= 0, c.closes) << c.seconds;
        if (!c.closes) {
            w->setCloseActivate(false);
            EXPECT_GT(w->animation().remaining(), 0) << "false does nothing";
            w->setCloseActivate(true);
        }
        // The second click must not restart or shorten the way out: it stays at 51 ticks and one
        // to unload.
        EXPECT_EQ(ticksToUnload(w), 52) << c.seconds;
    }
}

TEST_F(AlertWindow, LabelSitsHigherForAlertsThatStayOpen) {
    frmAlertWindow* timed = open(4);
    frmAlertWindow* open0 = open(0);
    EXPECT_EQ(timed->lblMessage->geometry().topLeft(), QPoint(5, 10));
    EXPECT_EQ(open0->lblMessage->geometry().topLeft(), QPoint(5, 5));
    EXPECT_EQ(timed->lblMessage->width(), 150);
    EXPECT_EQ(timed->message(), QStringLiteral("[マシン名]\r\nPC1\r\n"));
    // The label gets LF for CR LF and loses the last line end, while message() keeps the text as
    // it was passed in.
    EXPECT_EQ(timed->lblMessage->text(), QStringLiteral("[マシン名]\nPC1"));
}

TEST_F(AlertWindow, MarkupInTheMessageIsShownAsText) {
    auto* w = new frmAlertWindow(workArea1024x738(), reg);
    windows.append(w);
    // A computer or program name comes from outside: it must not become markup.
    ASSERT_TRUE(w->DisplayMessage(QStringLiteral("<img src=\"/etc/x\">&amp;\r\n"), 4, true, true,
                                  true, Blue));
    EXPECT_EQ(w->lblMessage->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->lblMessage->text(), QStringLiteral("<img src=\"/etc/x\">&amp;"));
}

// The lowest row inside the frame that holds text (dark pixels), or -1.
static int lowestTextRow(const QImage& image) {
    for (int y = image.height() - 3; y >= 2; --y)
        for (int x = 2; x < image.width() - 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                return y;
        }
    return -1;
}

TEST(AlertWindowText, EveryLineShowsWholeAtTheScreensDpi) {
    struct Case {
        const char* what;
        QString message;
        int lines;
        int longLine; // index of the line that must be elided, or -1
    };
    // Each long text is far wider than the 150 pixel label, so that line has to be cut.
    const QString longUser =
        QStringLiteral("yamada.taro.keiri-bu.honsha-tokyo.very-long-account-name");
    const QString longPath = QStringLiteral("/opt/ベンダー/とても長いアプリケーション名/bin/"
                                            "application-with-a-very-long-file-name");
    const Case cases[] = {
        {"session alert, long user name",
         QStringLiteral("[マシン名]\r\nKEIRI-PC02\r\n[ユーザ名]\r\n") + longUser + "\r\n", 4, 3},
        {"session alert, short names",
         QStringLiteral("[マシン名]\r\n192.168.1.23\r\n[ユーザ名]\r\nsuzuki\r\n"), 4, -1},
        {"application alert, long path",
         QStringLiteral("[アプリケーション]\r\n") + longPath + "\r\n", 2, 1},
    };
    for (const int dpi : {96, 144}) {
        AlertGeometry g;
        // An inch has 1440 twips: 15 per pixel at 96 dpi and 10 at 144. The areas grow by the same
        // factor, so the layout in twips is equal in both rounds.
        g.twipsPerPixelX = g.twipsPerPixelY = 1440.0 / dpi;
        g.workArea = QRect(0, 0, 1024 * dpi / 96, 738 * dpi / 96);
        g.screen = QRect(0, 0, 1024 * dpi / 96, 768 * dpi / 96);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(dpi) + " dpi");
            AlertSlotRegister reg;
            // The unique_ptr can own this window because the test never ticks it to its end, where
            // it would delete itself. reg is declared first and so outlives it.
            auto w = std::make_unique<frmAlertWindow>(g, reg);
            ASSERT_TRUE(w->DisplayMessage(c.message, 4, true, true, true, 0x00FF7346));
            w->Timer1->stop();
            // The window keeps its size: 2400 x 1000 twips.
            EXPECT_EQ(w->size(), QSize(2400 * dpi / 1440, qRound(1000.0 * dpi / 1440)));
            const QStringList shown = w->lblMessage->text().split(QLatin1Char('\n'));
            ASSERT_EQ(shown.size(), c.lines);
            // Measured with the label's own font, as the size may have been reduced to make the
            // lines fit.
            const QFontMetrics fm(w->lblMessage->font());
            for (int i = 0; i < shown.size(); ++i) {
                EXPECT_LE(fm.horizontalAdvance(shown[i]), w->lblMessage->width()) << i;
                // U+2026 is the ellipsis. The check works both ways: the long line must end in
                // one, and a line that fits must not be cut.
                EXPECT_EQ(shown[i].endsWith(QChar(0x2026)), i == c.longLine)
                    << shown[i].toStdString();
            }
            // Laid out as the label draws it, the text ends inside the label, and the
            // label inside the frame.
            const QRect needed =
                fm.boundingRect(QRect(QPoint(), w->lblMessage->size()),
                                Qt::AlignLeft | Qt::AlignTop, w->lblMessage->text());
            EXPECT_LE(needed.height(), w->lblMessage->height());
            EXPECT_LE(w->lblMessage->geometry().bottom(), w->height() - 3);
            // Rendered: text reaches down into the last line, yet no text row touches
            // the bottom frame.
            const QImage image = w->grab().toImage();
            const int lowest = lowestTextRow(image);
            // This also fails when no text was drawn at all, since the row is then -1.
            EXPECT_GT(lowest, w->height() / 2);
            // The search begins at row height - 3, the first inside the frame, so text found there
            // would touch it.
            EXPECT_LE(lowest, w->height() - 4);
            // Not shrunk beyond need: at least 6 pt.
            EXPECT_GE(w->lblMessage->font().pixelSize(), qRound(6.0 * dpi / 72));
        }
    }
}

TEST_F(AlertWindow, SlideModeAppearsOnlyAtItsPlace) {
    frmAlertWindow* w = open(1, false);
    EXPECT_FALSE(w->isVisible());
    // 11070 twips are 738 pixels, the bottom edge of the work area: the window waits just below
    // it.
    EXPECT_EQ(w->pos().y(), 738);
    for (int n = 0; n < 20; ++n)
        w->Timer1_Timer();
    EXPECT_FALSE(w->isVisible());
    // The 20 moves have brought it to its place, but it is this next tick that pins and shows it.
    w->Timer1_Timer();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(864, 671));
    // Showing it used up the first of the second's 100 ticks, so 99 are left. Then come 30 moves
    // down, 1 + 29, from 10070 to 11570 twips and past the screen's 11520, and one tick to unload.
    EXPECT_EQ(ticksToUnload(w), 99 + 1 + 29 + 1);
}

TEST_F(AlertWindow, BackgroundIsATriangleMeshGradient) {
    frmAlertWindow* w = open();
    const QImage& img = w->background();
    ASSERT_EQ(img.size(), QSize(160, 67));
    // Upper-right triangle: the colour depends on y only; lower-left: on x only.
    EXPECT_EQ(img.pixel(100, 10), img.pixel(150, 10));
    EXPECT_EQ(img.pixel(10, 40), img.pixel(10, 60));
    // White towards the top-right and bottom-left corners (a linear diagonal
    // gradient would be half-way there), the accent at the bottom-right.
    EXPECT_GE(img.pixelColor(157, 2).red(), 245);
    EXPECT_GE(img.pixelColor(2, 64).red(), 245);
    // Three pixels short of the corner the share of the accent is 64 / 67, about 0.955, which
    // gives red 78 and green 121 instead of 70 and 115. Blue is exact because white and the accent
    // agree in it.
    const QColor corner = img.pixelColor(157, 64);
    EXPECT_LE(corner.red(), 80);
    EXPECT_LE(corner.green(), 122);
    EXPECT_EQ(corner.blue(), 255);
    // Along the diagonal the share grows evenly: half-way is half the accent.
    EXPECT_EQ(img.pixelColor(80, 33).red(), AlertBackground::channel(70, 33 / 67.0));
}

TEST_F(AlertWindow, SquareFrameAndRoundedShape) {
    frmAlertWindow* square = open(4, true, true);
    const QImage& s = square->background();
    const QColor face = square->palette().color(QPalette::Button);
    // The frame has two lines: the outermost pixels take the button colour of the palette, and the
    // line just inside takes the pure accent, not the gradient.
    EXPECT_EQ(s.pixelColor(0, 30), face);
    EXPECT_EQ(s.pixelColor(159, 30), face);
    EXPECT_EQ(s.pixelColor(1, 30), QColor(70, 115, 255));
    EXPECT_EQ(s.pixelColor(80, 65), QColor(70, 115, 255));
    // Without a mask the window keeps its whole rectangle.
    EXPECT_TRUE(square->mask().isEmpty());

    frmAlertWindow* round = open(4, true, false);
    const QRegion mask = round->mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(159, 66)));
    EXPECT_TRUE(mask.contains(QPoint(80, 33)));
    // Rounding cuts away the corners only; the middle of the left edge still belongs to the
    // window.
    EXPECT_TRUE(mask.contains(QPoint(0, 33)));
    EXPECT_EQ(round->background().pixelColor(0, 30), face);
}

TEST_F(AlertWindow, SecondsThatOverflowShowNothingAndFreeTheSlot) {
    // Not added to windows, because a refused window deletes itself; p shows when it is gone.
    auto* w = new frmAlertWindow(workArea1024x738(), reg);
    QPointer<frmAlertWindow> p(w);
    EXPECT_EQ(w->slot(), 1);
    // At 100 ticks a second this would be 2147483700 ticks, beyond a signed 32-bit integer.
    EXPECT_FALSE(w->DisplayMessage(QStringLiteral("x"), 21474837, true, true, true, Blue));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(reg.isHeld(1));
    flushDeletes();
    EXPECT_TRUE(p.isNull());
}

TEST_F(AlertWindow, TheTimerTicksEveryTenMilliseconds) {
    auto* w = new frmAlertWindow(workArea1024x738(), reg);
    windows.append(w);
    ASSERT_TRUE(w->DisplayMessage(QStringLiteral("x"), 4, true, true, true, Blue));
    EXPECT_EQ(w->Timer1->interval(), 10);
    EXPECT_TRUE(w->Timer1->isActive());
    // Level 90 is reached after 50 ms at best; the long limit leaves room for a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(w->animation().level() <= 90, 2000); // five real ticks
}

// The dispatcher uses the process-wide register and the real timer.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        demo.setGeometrySource(workArea1024x738);
        // The register outlives a single test, so a slot still held from an earlier one would
        // shift the slots expected here.
        ASSERT_EQ(AlertSlotRegister::processWide().mask(), 0);
    }
    void TearDown() override {
        for (frmAlertWindow* w : frmAlertWindow::openWindows())
            delete w;
        flushDeletes();
        // Deleting a window that is still open has to free its slot too, although it never went
        // through its unload tick.
        EXPECT_EQ(AlertSlotRegister::processWide().mask(), 0);
    }
    frmDemo demo;
};

TEST_F(Dispatcher, OpensFourSecondFadingSquareAlertsInItsColours) {
    EXPECT_TRUE(demo.fadeOption());
    EXPECT_EQ(demo.dispatcherColor(), Blue);
    demo.setText1(QStringLiteral("[マシン名]\r\nPC1\r\n[ユーザ名]\r\nuser\r\n"));
    QPointer<frmAlertWindow> share = demo.Command1_Click();
    demo.setText1(QStringLiteral("[アプリケーション]\r\nfirefox\r\n"));
    QPointer<frmAlertWindow> app = demo.Appview();
    QPointer<frmAlertWindow> third = demo.Command1_Click();
    ASSERT_TRUE(share && app && third);
    EXPECT_EQ(share->slot(), 1);
    EXPECT_EQ(app->slot(), 2);
    EXPECT_EQ(third->slot(), 3);
    EXPECT_EQ(frmAlertWindow::openWindows().size(), 3);
    EXPECT_EQ(share->animation().remaining(), 400);
    EXPECT_TRUE(share->animation().fade());
    EXPECT_EQ(share->message(), QStringLiteral("[マシン名]\r\nPC1\r\n[ユーザ名]\r\nuser\r\n"));
    EXPECT_EQ(app->message(), QStringLiteral("[アプリケーション]\r\nfirefox\r\n"));
    // This pixel lies on the inner frame line at the bottom right, so it has the alert's exact
    // colour, which a gradient pixel would not.
    EXPECT_EQ(share->background().pixelColor(158, 65), QColor(70, 115, 255));
    EXPECT_EQ(app->background().pixelColor(158, 65), QColor(100, 200, 200));
    EXPECT_TRUE(app->mask().isEmpty()) << "square";
    EXPECT_TRUE(share->Timer1->isActive());
}

} // namespace
} // namespace zw::alert
