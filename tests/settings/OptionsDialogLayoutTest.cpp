// The options dialog's layout: it fits a 1024 x 768 screen at 96 and at 144 DPI and cuts
// no text. With ZW_SCREENSHOT_DIR set, each case also saves a picture of the dialog there.

#include "settings/SettingsStore.h"
#include "settings/frmOPTION.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace zw;
using settings::frmOPTION;

namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;
// Room for a title bar above the dialog, at 96 DPI.
constexpr int TitleBar = 32;

struct Case {
    const char* name;
    double fontFactor;  // QT_FONT_DPI=144: text grows, frames and indicators do not
    double pixelFactor; // QT_SCALE_FACTOR=1.5: everything grows
    const char* picture;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OptionsDialogLayout : public ::testing::TestWithParam<Case> {};

TEST_P(OptionsDialogLayout, FitsTheScreenAndCutsNoText) {
    const Case& c = GetParam();
    const QFont appFont = QApplication::font();
    QFont big = appFont;
    big.setPointSizeF(appFont.pointSizeF() * c.fontFactor);
    QApplication::setFont(big);

    test::TempDir dir;
    dir.write("setting.ini", "[main]\r\ntime=10\r\nopen=0\r\nstart=1\r\npacket=1\r\nbeep=0\r\n"
                             "logflag=1\r\nbackcolor=12632256\r\nfontcolor=0\r\nwindow=1\r\n"
                             "front=0\r\napp=0\r\nnc=1: enp3s0 Intel Corporation I211 Gigabit\r\n");
    dir.write("pcset.ini",
              "\"OK\"\r\n\"KEIRI-PC01\"\r\n\"192.168.100.100\"\r\n\"経理部のＰＣ\"\r\n");
    dir.write("pcset2.ini", "\"NG\"\r\n\"GUEST\"\r\n");
    settings::SettingsStore store(dir.path());
    store.ReadSettings(); // as start-up leaves it
    settings::OptionsHost host;
    host.interfaceEntries = [] {
        return QStringList{"0: lo", "1: enp3s0 Intel Corporation I211 Gigabit", "2: wlp4s0"};
    };
    auto* d = new frmOPTION(store, host);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));

    const double scale = d->devicePixelRatioF() * c.pixelFactor;
    // The simulated cases stand in for a platform that scales; on one that already does,
    // only the plain case means anything.
    if ((c.pixelFactor != 1 || c.fontFactor != 1) && d->devicePixelRatioF() != 1) {
        const double platformScale = d->devicePixelRatioF();
        delete d;
        QApplication::setFont(appFont);
        GTEST_SKIP() << "the platform already scales by " << platformScale;
    }
    const QSize physical = d->size() * scale;
    RecordProperty(
        "physical_size",
        QStringLiteral("%1x%2").arg(physical.width()).arg(physical.height()).toStdString());
    EXPECT_LE(physical.width(), ScreenWidth);
    EXPECT_LE(physical.height() + TitleBar * scale, ScreenHeight);

    // Every text is shown whole and lies inside the dialog.
    for (QWidget* w : d->findChildren<QWidget*>()) {
        // A combo box's own line edit is the combo box's business.
        if (qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        if (!w->isVisibleTo(d) || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                    qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)))
            continue;
        const std::string name =
            (w->objectName() + ' ' + w->property("text").toString()).toStdString();
        const QRect r(w->mapTo(d, QPoint(0, 0)), w->size());
        EXPECT_TRUE(d->rect().contains(r)) << name;
        const QSize need = (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))
                               ? w->sizeHint()
                               : w->minimumSizeHint();
        EXPECT_GE(w->width(), need.width()) << name;
        EXPECT_GE(w->height(), need.height()) << name;
    }
    // A dotted address fits in each list box.
    const int address =
        d->txtPC[0]->fontMetrics().horizontalAdvance(QStringLiteral("192.168.100.100"));
    for (QLineEdit* e : d->txtPC)
        EXPECT_GT(e->width(), address);

    if (const QString out = qEnvironmentVariable("ZW_SCREENSHOT_DIR"); !out.isEmpty()) {
        QDir().mkpath(out);
        EXPECT_TRUE(d->grab().save(QDir(out).filePath(QString::fromLatin1(c.picture))));
    }
    delete d;
    QApplication::setFont(appFont);
}

INSTANTIATE_TEST_SUITE_P(
    Dpi, OptionsDialogLayout,
    ::testing::Values(Case{"dpi96", 1.0, 1.0, "options-dialog.png"},
                      Case{"fontdpi144", 1.5, 1.0, "options-dialog-font144.png"},
                      Case{"scale150", 1.0, 1.5, "options-dialog-scale150.png"}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
