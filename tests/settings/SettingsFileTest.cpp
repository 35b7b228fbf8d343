#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace zw::settings;
using zw::test::TempDir;

namespace {

QByteArray section(const QByteArray& entries) {
    return "[main]\r\n" + entries;
}

const QByteArray DefaultFile = "[main]\r\ntime=10\r\nopen=0\r\nstart=1\r\npacket=1\r\nbeep=0\r\n"
                               "logflag=1\r\nbackcolor=16777215\r\nfontcolor=0\r\nwindow=1\r\n"
                               "front=0\r\napp=0\r\nnc=\r\n";

} // namespace

TEST(SettingsFile, MissingFileIsCreatedWithTheDefaults) {
    TempDir dir;
    Settings s;
    EXPECT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::Ok);
    EXPECT_EQ(s, Settings::defaults());
    EXPECT_EQ(s.WatchInterval, "10");
    EXPECT_EQ(s.LogBackColor, 16777215);
    EXPECT_TRUE(s.NetworkCard.isEmpty());
    EXPECT_EQ(dir.read("setting.ini"), DefaultFile);
}

struct EntryCase {
    const char* name;
    QByteArray entries;
    // Expected values after reading over a record that starts with WatchInterval "7".
    QString watchInterval;
    QString showAtStart;
    int watchAtStart;
    int trafficWatch;
    QString networkCard;
};

class SettingsEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SettingsEntries, AreReadByTheRules) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("setting.ini", section(c.entries));
    Settings s;
    s.WatchInterval = "7";
    ASSERT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::Ok);
    EXPECT_EQ(s.WatchInterval, c.watchInterval);
    EXPECT_EQ(s.ShowAtStart, c.showAtStart);
    EXPECT_EQ(s.WatchAtStart, c.watchAtStart);
    EXPECT_EQ(s.TrafficWatch, c.trafficWatch);
    EXPECT_EQ(s.NetworkCard, c.networkCard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsEntries,
    ::testing::Values(
        EntryCase{"TwoEqualsSignsArePassedOver", "time=10=5\r\nopen=1\r\n", "7", "1", 0, 0, ""},
        EntryCase{"KeysAreCaseSensitive", "Time=20\r\nstart=1\r\n", "7", "", 1, 0, ""},
        EntryCase{"OutOfRangeStopsTheRead",
                  "time=15\r\nopen=1\r\nstart=300\r\npacket=1\r\nnc=x\r\n", "15", "1", 0, 0, ""},
        EntryCase{"TextFieldsTakeAnything", "time=abc\r\nnc=0: eth0, x=y\r\n", "abc", "", 0, 0, ""},
        EntryCase{"NonNumberStopsTheRead", "packet=yes\r\nstart=1\r\n", "7", "", 0, 0, ""},
        EntryCase{"EntryWithoutEqualsIsPassedOver", "garbage\r\nstart=1\r\n", "7", "", 1, 0, ""},
        EntryCase{"RoundsHalfToEven", "start=0.5\r\npacket=1.5\r\n", "7", "", 0, 2, ""},
        EntryCase{"UnknownKeysArePassedOver", "colour=3\r\nnc=1: wlan0\r\n", "7", "", 0, 0,
                  "1: wlan0"},
        EntryCase{"NonAsciiValueIsKept", "nc=0: 有線 LAN\r\n", "7", "", 0, 0, "0: 有線 LAN"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SettingsFile, TextIntervalComputesToZero) {
    EXPECT_EQ(watchIntervalMs("abc"), 0);
    EXPECT_EQ(watchIntervalMs("10"), 10000);
    EXPECT_EQ(watchIntervalMs(" 12.5s"), 12500);
    EXPECT_EQ(watchIntervalMs(""), 0);
    EXPECT_EQ(watchIntervalMs("-5"), 0);
}

TEST(SettingsFile, ColoursAreSigned32Bit) {
    TempDir dir;
    dir.write("setting.ini", section("backcolor=-1\r\nfontcolor=2147483648\r\nwindow=1\r\n"));
    Settings s;
    ReadSettings(dir.file("setting.ini"), s);
    EXPECT_EQ(s.LogBackColor, -1);
    EXPECT_EQ(s.LogForeColor, 0); // out of range: the read ends here
    EXPECT_EQ(s.AlertPopup, 0);
}

TEST(SettingsFile, MissingSectionIsAReadError) {
    TempDir dir;
    dir.write("setting.ini", "[other]\r\ntime=5\r\n");
    Settings s;
    s.WatchInterval = "33";
    EXPECT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::SectionMissing);
    EXPECT_EQ(s.WatchInterval, "33");
}

TEST(SettingsFile, WriteKeepsOtherSectionsAndReplacesMainWhole) {
    TempDir dir;
    dir.write("setting.ini", "; hand-written\r\n[before]\r\na=1\r\n[main]\r\nextra=9\r\ntime=30\r\n"
                             "[after]\r\nb=2\r\n");
    Settings s = Settings::defaults();
    s.WatchInterval = "45";
    s.NetworkCard = "2: eth1";
    ASSERT_TRUE(WriteSettings(dir.file("setting.ini"), s));
    EXPECT_EQ(dir.read("setting.ini"),
              "; hand-written\r\n[before]\r\na=1\r\n[main]\r\ntime=45\r\nopen=0\r\nstart=1\r\n"
              "packet=1\r\nbeep=0\r\nlogflag=1\r\nbackcolor=16777215\r\nfontcolor=0\r\n"
              "window=1\r\nfront=0\r\napp=0\r\nnc=2: eth1\r\n[after]\r\nb=2\r\n");
    Settings back;
    ASSERT_EQ(ReadSettings(dir.file("setting.ini"), back), ReadResult::Ok);
    EXPECT_EQ(back, s);
}

TEST(SettingsFile, LineBreaksInAValueCannotSplitTheEntry) {
    TempDir dir;
    Settings s = Settings::defaults();
    s.WatchInterval = "30\r\n40";
    s.NetworkCard = "0: eth0\nfront=1"; // would switch always-on-top on if it became a line
    ASSERT_TRUE(WriteSettings(dir.file("setting.ini"), s));
    Settings back;
    ASSERT_EQ(ReadSettings(dir.file("setting.ini"), back), ReadResult::Ok);
    EXPECT_EQ(back.WatchInterval, "30  40");
    EXPECT_EQ(back.NetworkCard, ""); // one entry with two "=" is passed over
    EXPECT_EQ(back.AlwaysOnTop, 0);
    EXPECT_EQ(dir.read("setting.ini").count("\r\n"), 13);
}

TEST(SettingsFile, RandomBytesNeitherCrashNorGetReplaced) {
    TempDir dir;
    QByteArray junk(64 * 1024, '\0');
    auto* rng = QRandomGenerator::global();
    for (auto& b : junk)
        b = char(rng->bounded(256));
    dir.write("setting.ini", junk);
    Settings s;
    ReadSettings(dir.file("setting.ini"), s);
    EXPECT_EQ(dir.read("setting.ini"), junk);
}

TEST(SettingsFile, HugeFileIsReadUpToTheBufferAndLeftAlone) {
    TempDir dir;
    QByteArray big = section("time=20\r\n");
    const QByteArray filler = "filler=" + QByteArray(100, 'x') + "\r\n";
    while (big.size() < 10 * 1024 * 1024)
        big += filler;
    big += "start=0\r\n"; // beyond the section buffer: never reached
    dir.write("setting.ini", big);
    Settings s;
    s.WatchAtStart = 1;
    EXPECT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::Ok);
    EXPECT_EQ(s.WatchInterval, "20");
    EXPECT_EQ(s.WatchAtStart, 1);
    EXPECT_EQ(dir.read("setting.ini").size(), big.size());
}

TEST(SettingsFile, UnwritableFolderGivesDefaultsAndReportsWriteFailure) {
    if (zw::test::isRoot())
        GTEST_SKIP() << "root can write into a read-only folder";
    TempDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    Settings s;
    EXPECT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::Ok);
    EXPECT_EQ(s, Settings::defaults());
    EXPECT_FALSE(WriteSettings(dir.file("setting.ini"), s));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(SettingsFile, WriteFailsOnAFolderInTheWay) {
    TempDir dir;
    QDir(dir.path()).mkdir("setting.ini");
    EXPECT_FALSE(WriteSettings(dir.file("setting.ini"), Settings::defaults()));
}
