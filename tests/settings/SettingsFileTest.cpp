/*
 * Runs the reading and writing of setting.ini against real files in temporary folders and pins
 * down how the two treat good, bad and hostile content. A typical test writes raw bytes, reads
 * them into a Settings record, then checks the record, the returned status and often the bytes
 * left on disk. The record's contents before the read matter, since entries that are passed over
 * leave their fields alone while refused values put the default in. The SettingsStore tests add
 * the layer that turns refused values into messages for a listener and holds back repeats.
 */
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

// The entries must bring their own CRLF endings; only the header line gets one here.
QByteArray section(const QByteArray& entries) {
    return "[main]\r\n" + entries;
}

// Byte-for-byte image of a freshly created file, so key order, CRLF endings and the empty nc entry
// are all part of the expectation. A changed default or a new key has to be entered here too.
const QByteArray DefaultFile = "[main]\r\ntime=10\r\nopen=0\r\nstart=1\r\npacket=1\r\nbeep=0\r\n"
                               "logflag=1\r\nbackcolor=16777215\r\nfontcolor=0\r\nwindow=1\r\n"
                               "front=0\r\napp=0\r\nnc=\r\n";

} // namespace

TEST(SettingsFile, MissingFileIsCreatedWithTheDefaults) {
    TempDir dir;
    // A plain Settings is not the same as Settings::defaults(): WatchAtStart, for example, begins
    // at 0 but defaults to 1. Equality after the read therefore shows that the read filled the
    // record in.
    Settings s;
    EXPECT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::Ok);
    EXPECT_EQ(s, Settings::defaults());
    EXPECT_EQ(s.WatchInterval, "10");
    EXPECT_EQ(s.LogBackColor, 16777215);
    EXPECT_TRUE(s.NetworkCard.isEmpty());
    EXPECT_EQ(dir.read("setting.ini"), DefaultFile);
}

// One row of the table: entries go under a [main] header, and the remaining fields are what the
// record must hold afterwards. Fields the entries don't set are expected at their starting values,
// 0 or empty text.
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

// Empty on purpose; it only ties the parameter type to the suite.
class SettingsEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SettingsEntries, AreReadByTheRules) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("setting.ini", section(c.entries));
    Settings s;
    // 7 is neither the default 10 nor a value used in the table, so a time entry that was passed
    // over can be told from one that was read or replaced.
    s.WatchInterval = "7";
    ASSERT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::Ok);
    EXPECT_EQ(s.WatchInterval, c.watchInterval);
    EXPECT_EQ(s.ShowAtStart, c.showAtStart);
    EXPECT_EQ(s.WatchAtStart, c.watchAtStart);
    EXPECT_EQ(s.TrafficWatch, c.trafficWatch);
    EXPECT_EQ(s.NetworkCard, c.networkCard);
}

// A passed-over entry and a refused value end differently: time=10=5 leaves the 7 in place, while
// start=300 and packet=yes give the default 1. Halves go to the even neighbour, so 0.5 becomes 0
// and 1.5 becomes 2. The row names become part of the test names, so they must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsEntries,
    ::testing::Values(
        EntryCase{"TwoEqualsSignsArePassedOver", "time=10=5\r\nopen=1\r\n", "7", "1", 0, 0, ""},
        EntryCase{"KeysAreCaseSensitive", "Time=20\r\nstart=1\r\n", "7", "", 1, 0, ""},
        EntryCase{"OutOfRangeTakesTheDefaultAndReadsOn",
                  "time=15\r\nopen=1\r\nstart=300\r\npacket=1\r\nnc=x\r\n", "15", "1", 1, 1, "x"},
        EntryCase{"TextFieldsTakeAnything", "open=abc\r\nnc=0: eth0, x=y\r\n", "7", "abc", 0, 0,
                  ""},
        EntryCase{"NonNumberTakesTheDefaultAndReadsOn", "packet=yes\r\nstart=1\r\n", "7", "", 1, 1,
                  ""},
        EntryCase{"EntryWithoutEqualsIsPassedOver", "garbage\r\nstart=1\r\n", "7", "", 1, 0, ""},
        EntryCase{"RoundsHalfToEven", "start=0.5\r\npacket=1.5\r\n", "7", "", 0, 2, ""},
        EntryCase{"UnknownKeysArePassedOver", "colour=3\r\nnc=1: wlan0\r\n", "7", "", 0, 0,
                  "1: wlan0"},
        EntryCase{"NonAsciiValueIsKept", "nc=0: 有線 LAN\r\n", "7", "", 0, 0, "0: 有線 LAN"}),
    [](const auto& test) { return std::string(test.param.name); });

// This conversion is lenient: it takes the leading number, skips a blank before it and ignores
// text after it, so " 12.5s" gives 12500 ms. Text without a number and negative values give 0.
TEST(SettingsFile, TextIntervalComputesToZero) {
    EXPECT_EQ(watchIntervalMs("abc"), 0);
    EXPECT_EQ(watchIntervalMs("10"), 10000);
    EXPECT_EQ(watchIntervalMs(" 12.5s"), 12500);
    EXPECT_EQ(watchIntervalMs(""), 0);
    EXPECT_EQ(watchIntervalMs("-5"), 0);
}

TEST(SettingsFile, ColoursAreSigned32Bit) {
    TempDir dir;
    // 2147483648 is one more than the largest signed 32-bit value, whereas -1 is in range and kept
    // as it is.
    dir.write("setting.ini", section("backcolor=-1\r\nfontcolor=2147483648\r\nwindow=1\r\n"));
    Settings s;
    ReadSettings(dir.file("setting.ini"), s);
    EXPECT_EQ(s.LogBackColor, -1);
    EXPECT_EQ(s.LogForeColor, 0); // out of range: the default
    EXPECT_EQ(s.AlertPopup, 1);   // and the read goes on
}

// Every interval the watch cannot use is replaced by the default and reported; the file
// keeps what the user wrote.
TEST(SettingsFile, IntervalOutsideWholeSecondsUpToADayTakesTheDefault) {
    const struct {
        const char* value;
        const char* read;
    } cases[] = {
        {"abc", "10"},         {"0", "10"}, {"0.001", "10"},    {"-1", "10"},
        {"99999999999", "10"}, {"", "10"},  {" 30", "10"},      {"30.0", "10"},
        {"86401", "10"},       {"1", "1"},  {"86400", "86400"}, {"45", "45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TempDir dir;
        // The empty value produces a bare "time=" line, which counts as a refused value and not as
        // a missing entry.
        const QByteArray file = section(QByteArray("time=") + c.value + "\r\nstart=0\r\n");
        dir.write("setting.ini", file);
        Settings s;
        QList<BadValue> bad;
        ASSERT_EQ(ReadSettings(dir.file("setting.ini"), s, &bad), ReadResult::Ok);
        EXPECT_EQ(s.WatchInterval, QString::fromLatin1(c.read));
        EXPECT_EQ(s.WatchAtStart, 0) << "the keys after it are read";
        // No row has 10 as its written value, so a difference between the two texts is enough to
        // tell that the default stepped in.
        const bool refused = QString::fromLatin1(c.read) != QString::fromLatin1(c.value);
        if (refused)
            EXPECT_EQ(bad, (QList<BadValue>{{"time", QString::fromLatin1(c.value), "10"}}));
        else
            EXPECT_TRUE(bad.isEmpty());
        EXPECT_EQ(dir.read("setting.ini"), file);
    }
}

// Stricter than watchIntervalMs: signs, fractions and exponents are refused although they are
// numbers, and the range is 1 to 86400. A leading zero is allowed, so "010" is 10.
TEST(SettingsFile, IntervalTextsAreCheckedAsWholeSeconds) {
    EXPECT_EQ(watchIntervalSeconds("1"), 1);
    EXPECT_EQ(watchIntervalSeconds("86400"), 86400);
    EXPECT_EQ(watchIntervalSeconds("010"), 10);
    for (const char* bad : {"", "0", "86401", "abc", "0.001", "-1", "+5", "99999999999", "1e3"})
        EXPECT_FALSE(watchIntervalSeconds(QString::fromLatin1(bad)).has_value()) << bad;
}

// Start-up reads the file twice and every opening of the options once more: a bad value is
// told once, after whoever listens has come.
TEST(SettingsStore, BadValueIsToldOncePerRun) {
    TempDir dir;
    dir.write("setting.ini", section("time=abc\r\nbeep=7000\r\n"));
    SettingsStore store(dir.path());
    EXPECT_EQ(store.ReadSettings(), ReadResult::Ok);
    EXPECT_EQ(store.ReadSettings(), ReadResult::Ok);
    QStringList told;
    // Setting the sink delivers at once what the two earlier reads collected, with each bad value
    // listed once.
    store.setBadValueSink([&told](const QString& line) { told << line; });
    EXPECT_EQ(told,
              QStringList({"  setting.ini の time=abc は使えないため、既定値 10 を使います。",
                           "  setting.ini の beep=7000 は使えないため、既定値 0 を使います。"}));
    EXPECT_EQ(store.values.WatchInterval, "10");
    EXPECT_EQ(store.values.BeepOnIntrusion, 0);

    store.ReadSettings();
    EXPECT_EQ(told.size(), 2);
    // A different bad value for the same key is told again, so repeats are recognised by more than
    // the key.
    dir.write("setting.ini", section("time=0\r\n"));
    store.ReadSettings();
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told[2], "  setting.ini の time=0 は使えないため、既定値 10 を使います。");
}

TEST(SettingsStore, LongBadValueIsShownByItsStart) {
    // The value is cut to its first 40 characters plus an ellipsis, which keeps the whole line
    // under 120.
    const QString line =
        SettingsStore::badValueLine({"time", QString(5000, QLatin1Char('9')), "10"});
    EXPECT_LT(line.size(), 120);
    EXPECT_TRUE(line.contains(QString(40, QLatin1Char('9')) + QStringLiteral("…")));
}

TEST(SettingsFile, MissingSectionIsAReadError) {
    TempDir dir;
    dir.write("setting.ini", "[other]\r\ntime=5\r\n");
    Settings s;
    // Unlike a missing file, a file without [main] gives no defaults: the record keeps the 33 it
    // came with.
    s.WatchInterval = "33";
    EXPECT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::SectionMissing);
    EXPECT_EQ(s.WatchInterval, "33");
}

TEST(SettingsFile, WriteKeepsOtherSectionsAndReplacesMainWhole) {
    TempDir dir;
    // [main] sits between other content to show that it is rewritten in place. Its unknown key
    // extra is dropped, while the comment line and both neighbours survive byte for byte.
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
    // Each line-break character turns into one space, so CR and LF together leave two in the value
    // read back.
    s.ShowAtStart = "30\r\n40";
    s.NetworkCard = "0: eth0\nfront=1"; // would switch always-on-top on if it became a line
    ASSERT_TRUE(WriteSettings(dir.file("setting.ini"), s));
    Settings back;
    ASSERT_EQ(ReadSettings(dir.file("setting.ini"), back), ReadResult::Ok);
    EXPECT_EQ(back.ShowAtStart, "30  40");
    EXPECT_EQ(back.NetworkCard, ""); // one entry with two "=" is passed over
    EXPECT_EQ(back.AlwaysOnTop, 0);
    // One header plus twelve entries makes 13 line ends; a break that got through would raise the
    // count.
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
    // The status is left unchecked because random bytes have no fixed outcome; what counts is that
    // the read returns and the file stays as it was.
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
    // Set to 1 so that reaching the final start=0 would show up as a change.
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
    // Without write permission on the folder no file can be created in it, so the read has to
    // supply the defaults from memory and still return Ok.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    Settings s;
    EXPECT_EQ(ReadSettings(dir.file("setting.ini"), s), ReadResult::Ok);
    EXPECT_EQ(s, Settings::defaults());
    EXPECT_FALSE(WriteSettings(dir.file("setting.ini"), s));
    // Write permission is given back so that the temporary folder can be cleaned up. The checks
    // above are EXPECTs, which let the test run on to this line even when one fails.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(SettingsFile, WriteFailsOnAFolderInTheWay) {
    TempDir dir;
    // A directory already holds the file's name, so the write cannot put a file there and must
    // return false.
    QDir(dir.path()).mkdir("setting.ini");
    EXPECT_FALSE(WriteSettings(dir.file("setting.ini"), Settings::defaults()));
}
