/*
 * Tests the graphMove control, a scrolling line graph over a grid, through its properties,
 * signals, picture and saved settings. A sample given to setValue is checked against the range,
 * added to a buffer and drawn at the right edge, and the oldest one drops out once the width is
 * full. Most tests fix 15 twips per pixel first, so that the expected numbers do not depend on the
 * screen. Colours are read back from picture(), which covers the drawing area inside the border.
 */
#include "display/graphMove.h"
#include "display/MainGraph.h"
#include "display/OleColor.h"
#include "display/TrendArea.h"
#include "support/TempDir.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace zw::display {
namespace {

// The two greens are the control's default colours: GridColor 32768 is 0x8000 and GraphColor 65280
// is 0xFF00, both with only the green byte set.
const QColor Black(0, 0, 0), Green(0, 255, 0), DarkGreen(0, 128, 0);

// A graph in pixels: drawing area W x H pixels inside the two-pixel border.
class PixelGraph : public ::testing::Test {
protected:
    void SetUp() override {
        g.setTwipsPerPixel(15, 15);
        ASSERT_TRUE(g.setScaleMode(ScalePixels));
        g.setBackColor(0);
        g.resize(100 + 4, 50 + 4);
        // The redraw made by setBackColor came before the resize, so the grid is drawn again at
        // the new size.
        g.Redraw();
    }
    QColor at(int x, int y) const { return g.picture().pixelColor(x, y); }
    graphMove g;
};

TEST(GraphMove, NewControlHasTheDefaultsOfEveryProperty) {
    graphMove g;
    g.setTwipsPerPixel(15, 15);
    g.resize(185, 113);
    // The high bit marks a system colour, which oleColor looks up in the widget's palette, and not
    // a fixed RGB value.
    EXPECT_EQ(g.BackColor(), 0x8000000Fu);
    EXPECT_EQ(g.BorderStyle(), 1);
    EXPECT_FLOAT_EQ(g.GridSpaceX(), 150); // 10 pixels in twips
    EXPECT_FLOAT_EQ(g.GridSpaceY(), 150);
    EXPECT_FLOAT_EQ(g.GridStep(), 30);
    EXPECT_FLOAT_EQ(g.MaxValue(), 100);
    EXPECT_FLOAT_EQ(g.MinValue(), 0);
    // The border takes two pixels on each side: (185 - 4) * 15 = 2715 across and (113 - 4) * 15 =
    // 1635 down.
    EXPECT_FLOAT_EQ(g.innerWidth(), 2715);
    EXPECT_FLOAT_EQ(g.innerHeight(), 1635);
    EXPECT_EQ(g.ScaleMode(), 1);
    EXPECT_EQ(g.ToolTipText(), QString());
    EXPECT_EQ(g.MousePointer(), 0);
    EXPECT_EQ(g.GridColor(), 32768u);
    EXPECT_EQ(g.GraphColor(), 65280u);
    EXPECT_TRUE(g.MouseIcon().isNull());
    EXPECT_TRUE(g.HasDC());
    // The buffer starts with one sample of 0, so the first setValue already gives a line segment.
    EXPECT_EQ(g.samples(), std::vector<float>{0.0f});
    EXPECT_EQ(g.picTrend()->objectName(), QStringLiteral("picTrend"));
}

TEST(GraphMove, NewControlSizeFollowsTheScreenDpi) {
    graphMove g;
    const double dpi = g.logicalDpiX();
    EXPECT_DOUBLE_EQ(g.units().twipsPerPixelX(), 1440.0 / dpi);
    // The natural size is fixed in twips. At 15 twips per pixel, 2775 x 1695 twips make 185 x 113
    // pixels.
    EXPECT_EQ(g.size(), QSize(qRound(2775 / g.units().twipsPerPixelX()),
                              qRound(1695 / g.units().twipsPerPixelY())));
}

TEST(GraphMove, InnerSizeIsReadOnly) {
    graphMove g;
    QSignalSpy changed(&g, &graphMove::PropertyChanged);
    const float w = g.innerWidth(), h = g.innerHeight();
    // A refused set returns false, changes nothing and must not send PropertyChanged.
    EXPECT_FALSE(g.setInnerWidth(100));
    EXPECT_FALSE(g.setInnerHeight(100));
    EXPECT_EQ(g.innerWidth(), w);
    EXPECT_EQ(g.innerHeight(), h);
    EXPECT_EQ(changed.count(), 0);
}

TEST(GraphMove, EachSetTellsItsNameAndOnlyTheDrawingPropertiesRedraw) {
    // The range and the two curve and grid colours are changed without a redraw, so their flag is
    // false; the background, the border and the spacings redraw at once.
    struct Case {
        const char* name;
        std::function<void(graphMove&)> set;
        bool redraws;
    } const cases[] = {
        {"BackColor", [](graphMove& g) { g.setBackColor(0xff); }, true},
        {"BorderStyle", [](graphMove& g) { g.setBorderStyle(0); }, true},
        {"GridSpaceX", [](graphMove& g) { g.setGridSpaceX(300); }, true},
        {"GridSpaceY", [](graphMove& g) { g.setGridSpaceY(300); }, true},
        {"GridStep", [](graphMove& g) { g.setGridStep(60); }, true},
        {"MaxValue", [](graphMove& g) { g.setMaxValue(5); }, false},
        {"MinValue", [](graphMove& g) { g.setMinValue(-5); }, false},
        {"ScaleMode", [](graphMove& g) { g.setScaleMode(ScalePixels); }, false},
        {"ToolTipText", [](graphMove& g) { g.setToolTipText(QStringLiteral("受信")); }, false},
        {"MousePointer", [](graphMove& g) { g.setMousePointer(2); }, false},
        {"GridColor", [](graphMove& g) { g.setGridColor(0xff); }, false},
        {"GraphColor", [](graphMove& g) { g.setGraphColor(0xff); }, false},
        {"MouseIcon", [](graphMove& g) { g.setMouseIcon(QPixmap(16, 16)); }, false},
    };
    for (const Case& c : cases) {
        // Each case has a control of its own, so that no signal or redraw of an earlier case is
        // counted.
        graphMove g;
        QSignalSpy changed(&g, &graphMove::PropertyChanged);
        const int before = g.redrawCount();
        c.set(g);
        EXPECT_EQ(g.redrawCount() - before, c.redraws ? 1 : 0) << c.name;
        // Must stop here on failure, because the next line reads the first recorded signal.
        ASSERT_EQ(changed.count(), 1) << c.name;
        EXPECT_EQ(changed.at(0).at(0).toString(), QString::fromLatin1(c.name));
    }
}

TEST(GraphMove, SpacingsAreKeptInPixelsAndShownInTheCurrentUnit) {
    graphMove g;
    g.setTwipsPerPixel(15, 15);
    g.setGridSpaceX(300); // twips
    EXPECT_FLOAT_EQ(g.GridSpaceX(), 300);
    ASSERT_TRUE(g.setScaleMode(ScalePixels));
    // 300 twips / 15 = 20 pixels. The default step of 30 twips likewise becomes 2 pixels.
    EXPECT_FLOAT_EQ(g.GridSpaceX(), 20);
    EXPECT_FLOAT_EQ(g.GridStep(), 2);
    ASSERT_TRUE(g.setScaleMode(ScalePoints));
    EXPECT_FLOAT_EQ(g.GridSpaceX(), 15); // 20 pixels = 300 twips = 15 points
    // An unknown mode is refused and the mode set before stays in force.
    EXPECT_FALSE(g.setScaleMode(8));
    EXPECT_FALSE(g.setScaleMode(-1));
    EXPECT_EQ(g.ScaleMode(), ScalePoints);
}

TEST(GraphMove, ScaleModeAlsoSetsTheDrawingAreaUnit) {
    graphMove g;
    g.setTwipsPerPixel(15, 15);
    g.resize(104, 54);
    EXPECT_FLOAT_EQ(g.innerWidth(), 1500);
    ASSERT_TRUE(g.setScaleMode(ScalePixels));
    EXPECT_FLOAT_EQ(g.innerWidth(), 100);
    EXPECT_FLOAT_EQ(g.innerHeight(), 50);
    // User mode keeps the present size as the logical size, also when resized.
    ASSERT_TRUE(g.setScaleMode(ScaleUser));
    // The area is now 200 x 100 pixels but still counts as 100 units across, so one unit covers
    // two pixels.
    g.resize(204, 104);
    EXPECT_FLOAT_EQ(g.innerWidth(), 100);
    g.setBorderStyle(0);
    ASSERT_TRUE(g.setScaleMode(ScalePixels));
    // Without a border the whole width of 204 pixels belongs to the drawing area.
    EXPECT_FLOAT_EQ(g.innerWidth(), 204);
}

TEST_F(PixelGraph, GridLinesStandOnTheLastPixelOfEachCell) {
    for (int x : {9, 19, 49, 99})
        EXPECT_EQ(at(x, 25), DarkGreen) << x;
    for (int x : {0, 10, 50, 98})
        EXPECT_EQ(at(x, 25), Black) << x;
    // Rows are counted upwards from the bottom edge, 50, 40, and so on to 0, while the columns end
    // one pixel before each multiple of 10.
    for (int y : {0, 10, 40}) // 50 = H lies just outside
        EXPECT_EQ(at(5, y), DarkGreen) << y;
    EXPECT_EQ(at(5, 49), Black);
    EXPECT_EQ(at(5, 45), Black);
}

TEST_F(PixelGraph, TheNewestSampleIsOnTheRightEdgeAndMaxValueOnTheTopRow) {
    ASSERT_TRUE(g.setValue(100));
    ASSERT_TRUE(g.setValue(100)); // a flat line from x = 98 to x = 100 at y = 0
    // x = 100 is one past the last column, so of the flat line only 98 and 99 can be seen.
    for (int x : {98, 99})
        EXPECT_EQ(at(x, 0), Green) << x;
    EXPECT_EQ(at(99, 1), DarkGreen); // the grid column below is untouched
    EXPECT_EQ(at(95, 1), Black);
    // The rise from the initial 0, one step further left (x = 96 to 98).
    EXPECT_EQ(at(97, 25), Green);
    EXPECT_EQ(at(95, 25), Black);
}

TEST_F(PixelGraph, ARefusedSampleLeavesThePictureAsItWas) {
    ASSERT_TRUE(g.setValue(40));
    // copy() takes the pixels as they are now, so later drawing in the control cannot change the
    // reference.
    const QImage before = g.picture().copy();
    const int redraws = g.redrawCount();
    // The limits 0 and 100 themselves are accepted; a value just beyond either one is refused
    // before it reaches the buffer or the picture.
    EXPECT_FALSE(g.setValue(100.001f));
    EXPECT_FALSE(g.setValue(-0.5f));
    EXPECT_EQ(g.picture(), before);
    EXPECT_EQ(g.redrawCount(), redraws);
    // The initial 0 and the accepted 40.
    EXPECT_EQ(g.samples().size(), 2u);
}

TEST_F(PixelGraph, ASingleSampleShowsOnlyTheGrid) {
    // The buffer holds only the initial 0, and a single point makes no segment, so no pixel may
    // have the curve colour.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_NE(at(x, y), Green) << x << "," << y;
}

TEST_F(PixelGraph, RangeAndCurveColourWaitForTheNextRedraw) {
    ASSERT_TRUE(g.setValue(50));
    ASSERT_TRUE(g.setValue(50));
    const QImage before = g.picture().copy();
    g.setMaxValue(1000);
    g.setGraphColor(0xff0000);
    EXPECT_EQ(g.picture(), before);
    g.setBackColor(0x202020); // redraws at once, with the new range and colour
    EXPECT_NE(g.picture(), before);
    // Column 0 and row 49 lie on no grid line, so this pixel shows the plain background.
    EXPECT_EQ(at(0, 49), QColor(0x20, 0x20, 0x20));
    // The lowest byte of a colour number is red, so 0xff0000 is blue. The curve lies at y = 50 -
    // 2.5 = 47.5, which is drawn in row 47.
    EXPECT_EQ(at(98, 47), QColor(0, 0, 255)); // 50 of 1000: 2.5 units above the bottom
}

TEST(GraphMove, MainWindowGraphFillsAndScrolls229Steps) {
    std::unique_ptr<graphMove> g(makeGraphMove2());
    g->setTwipsPerPixel(15, 15);
    EXPECT_EQ(g->objectName(), QStringLiteral("graphMove2"));
    EXPECT_EQ(g->BackColor(), 0u);
    EXPECT_FLOAT_EQ(g->MaxValue(), 100000);
    EXPECT_FLOAT_EQ(g->innerWidth(), 6870);
    EXPECT_FLOAT_EQ(g->innerHeight(), 525);
    EXPECT_FLOAT_EQ(g->GridStep(), 30);
    // A width of 6870 twips holds 6870 / 30 = 229 steps, and 229 steps need 230 points: the
    // initial 0 and these 229 values.
    for (int i = 1; i <= 229; ++i)
        ASSERT_TRUE(g->setValue(float(i)));
    EXPECT_EQ(g->samples().size(), 230u);
    // The buffer is full now, so this sample pushes out the initial 0 and the 1 becomes the
    // oldest.
    ASSERT_TRUE(g->setValue(100000));
    EXPECT_EQ(g->samples().size(), 230u);
    EXPECT_EQ(g->samples().front(), 1.0f);
}

TEST(GraphMove, MainWindowGraphDrawsInTwipsOnItsPixels) {
    std::unique_ptr<graphMove> g(makeGraphMove2());
    g->setTwipsPerPixel(15, 15);
    // Less the border this is 458 x 35 pixels, or 6870 x 525 twips, the inner size the graph was
    // made with.
    g->setFixedSize(462, 39); // 6930 x 585 twips
    g->setValue(100000);
    g->setValue(100000);
    const QImage& img = g->picture();
    // The pixel positions below are valid only for this size, so the test stops if it differs.
    ASSERT_EQ(img.size(), QSize(458, 35));
    // Vertical lines at 149, 299, ... twips: the last pixel of each 10-pixel cell.
    for (int x : {9, 19, 449})
        EXPECT_EQ(img.pixelColor(x, 20), DarkGreen) << x;
    EXPECT_EQ(img.pixelColor(10, 20), Black);
    // Horizontal lines at 375, 225, 75 twips: rows 25, 15, 5.
    for (int y : {5, 15, 25})
        EXPECT_EQ(img.pixelColor(3, y), DarkGreen) << y;
    // Two samples of MaxValue: the newest segment along the top row to the right edge.
    EXPECT_EQ(img.pixelColor(457, 0), Green);
    EXPECT_EQ(img.pixelColor(456, 0), Green);
}

TEST(GraphMove, PropertiesRoundTripWithDefaultsLeftOut) {
    graphMove g;
    g.setTwipsPerPixel(15, 15);
    EXPECT_TRUE(g.WriteProperties().isEmpty()); // all defaults: nothing written
    g.resize(204, 104);
    // QVariantMap keeps its keys sorted, so innerHeight comes before innerWidth whatever the order
    // of writing.
    EXPECT_EQ(g.WriteProperties().keys(),
              (QStringList{QStringLiteral("innerHeight"), QStringLiteral("innerWidth")}))
        << "a resized control writes its inner size";

    g.setBackColor(0);
    g.setGridSpaceX(300); // twips: stored as 20 pixels
    g.setGridStep(45);    // 3 pixels
    g.setMaxValue(100000);
    g.setMinValue(-5);
    g.setToolTipText(QStringLiteral("受信ﾊﾞｲﾄ"));
    g.setMousePointer(2);
    g.setGridColor(0x123456);
    // A system colour has to be saved as its number. Saved as the RGB value it stands for, it
    // would no longer follow the palette.
    g.setGraphColor(0x8000000F);
    const QVariantMap saved = g.WriteProperties();
    EXPECT_EQ(saved.value(QStringLiteral("GridSpaceX")).toFloat(), 20.0f);
    EXPECT_EQ(saved.value(QStringLiteral("GridStep")).toFloat(), 3.0f);
    EXPECT_FALSE(saved.contains(QStringLiteral("GridSpaceY")));
    EXPECT_FALSE(saved.contains(QStringLiteral("BorderStyle")));

    graphMove loaded;
    loaded.setTwipsPerPixel(15, 15);
    // Counted after the scale is set, so that the one redraw expected below is that of
    // setValue(3).
    const int redraws = loaded.redrawCount();
    loaded.setValue(3);
    loaded.ReadProperties(saved);
    EXPECT_EQ(loaded.redrawCount(), redraws + 1) << "loading does not redraw";
    EXPECT_EQ(loaded.samples(), (std::vector<float>{0.0f, 3.0f})) << "nor touch the samples";
    // Saving the loaded control again must give the same map, which also shows that left out
    // defaults came back as defaults.
    EXPECT_EQ(loaded.WriteProperties(), saved);
    EXPECT_EQ(loaded.BackColor(), 0u);
    EXPECT_FLOAT_EQ(loaded.GridSpaceX(), 300);
    EXPECT_FLOAT_EQ(loaded.MinValue(), -5);
    EXPECT_EQ(loaded.ToolTipText(), QStringLiteral("受信ﾊﾞｲﾄ"));
    EXPECT_EQ(loaded.GraphColor(), 0x8000000Fu);
}

TEST(GraphMove, MissingKeysReadAsDefaultsAndSpacingsLoadInPixels) {
    graphMove g;
    g.setTwipsPerPixel(15, 15);
    // This value and the grid colour below are not in the map that is read, so loading must put
    // the defaults back and not keep them.
    g.setMaxValue(7);
    g.setGridColor(1);
    g.ReadProperties(
        QVariantMap{{QStringLiteral("GridSpaceY"), 4.0f}, {QStringLiteral("ScaleMode"), 3}});
    EXPECT_FLOAT_EQ(g.MaxValue(), 100);
    EXPECT_EQ(g.GridColor(), 32768u);
    EXPECT_FLOAT_EQ(g.GridSpaceY(), 4); // pixels, now also the unit
    // Taken over as the plain number 2715. Converted to the pixel unit that is loaded with it, it
    // would be 2715 / 15 = 181.
    EXPECT_FLOAT_EQ(g.innerWidth(), 2715) << "the logical size is loaded, not the unit";
}

TEST(GraphMove, SettingsGroupRoundTripDropsStaleKeys) {
    test::TempDir dir;
    QSettings store(dir.file(QStringLiteral("graph.ini")), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("graphMove2"));
    // GridStep is at its default in this graph and so is not written. The old 9 has to be removed,
    // or the next load would take it for the saved step.
    store.setValue(QStringLiteral("GridStep"), 9.0f); // left over from an earlier save
    std::unique_ptr<graphMove> g(makeGraphMove2());
    g->WriteProperties(store);
    EXPECT_FALSE(store.contains(QStringLiteral("GridStep")));
    store.endGroup();
    // Writes the values out before a second QSettings object opens the same file.
    store.sync();

    QSettings reread(dir.file(QStringLiteral("graph.ini")), QSettings::IniFormat);
    reread.beginGroup(QStringLiteral("graphMove2"));
    graphMove loaded;
    loaded.ReadProperties(reread);
    EXPECT_EQ(loaded.BackColor(), 0u);
    EXPECT_FLOAT_EQ(loaded.MaxValue(), 100000);
    EXPECT_FLOAT_EQ(loaded.innerWidth(), 6870);
    EXPECT_FLOAT_EQ(loaded.innerHeight(), 525);
}

TEST(GraphMove, UnguardedSettingsNeitherLoopNorCrash) {
    graphMove g;
    g.setTwipsPerPixel(15, 15);
    g.setGridStep(0);
    EXPECT_TRUE(g.setValue(1));
    EXPECT_TRUE(g.setValue(2));
    // With a step of 0 the width cannot be divided into steps, so the buffer stays at one sample
    // while new ones are still accepted.
    EXPECT_EQ(g.samples().size(), 1u) << "a zero step does not grow the buffer";

    graphMove flat;
    // MinValue is 0 as well, so 0 is the only value in range and there is no height to scale a
    // curve by.
    flat.setMaxValue(0);
    EXPECT_TRUE(flat.setValue(0));
    EXPECT_TRUE(flat.setValue(0)); // two samples, no range: grid only
    EXPECT_FALSE(flat.setValue(1));

    graphMove fine;
    // Such a spacing rounds to 0, and a line loop advancing by 0 would not end, so no grid is
    // drawn.
    fine.setGridSpaceX(0.001f);
    fine.setGridSpaceY(0.001f);
    fine.Redraw();
    // With a spacing of 10 pixels this point would lie on a vertical grid line; here it must show
    // the background.
    EXPECT_EQ(fine.picture().pixelColor(9, 9), oleColor(0x8000000F, fine.palette()));
}

TEST(GraphMove, MouseEventsComeWithButtonShiftAndUnits) {
    graphMove g;
    g.setTwipsPerPixel(15, 15);
    g.resize(104, 54);
    g.show();
    // The events below are sent to a window that is really on screen, so the test waits for it to
    // appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QSignalSpy down(&g, &graphMove::MouseDown), up(&g, &graphMove::MouseUp),
        click(&g, &graphMove::Click), dbl(&g, &graphMove::DblClick);
    // The position counts from the outer corner of picTrend, so the two border pixels come off:
    // (12 - 2) * 15 = 150 and (7 - 2) * 15 = 75 twips.
    QTest::mousePress(g.picTrend(), Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 7));
    QTest::mouseRelease(g.picTrend(), Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 7));
    ASSERT_EQ(down.count(), 1);
    // The signal carries button, shift state, x and y, in this order. Left is 1 and right is 2;
    // Shift is 1 and Control is 2.
    EXPECT_EQ(down.at(0).at(0).toInt(), 1);
    EXPECT_EQ(down.at(0).at(1).toInt(), 1);
    EXPECT_FLOAT_EQ(down.at(0).at(2).toFloat(), 150); // 10 pixels inside the border, in twips
    EXPECT_FLOAT_EQ(down.at(0).at(3).toFloat(), 75);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(click.count(), 1);

    QTest::mousePress(g.picTrend(), Qt::RightButton, Qt::ControlModifier, QPoint(20, 20));
    EXPECT_EQ(down.at(1).at(0).toInt(), 2);
    EXPECT_EQ(down.at(1).at(1).toInt(), 2);
    QTest::mouseRelease(g.picTrend(), Qt::RightButton, Qt::ControlModifier, QPoint(20, 20));

    QTest::mouseDClick(g.picTrend(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(dbl.count(), 1);
}

} // namespace
} // namespace zw::display
