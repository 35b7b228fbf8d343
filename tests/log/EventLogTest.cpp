/*
 * Tests the event log on temporary folders: the stamp format, the choice of file names, plain
 * saves, and what happens when the log grows past LogLineLimit. Most tests share a fixture whose
 * clock stands still, so whole lines and file names can be compared exactly. The overflow tests
 * fill the model directly, call CheckLogOverflow, and then wait for the save's outcome before
 * looking at the log and the folder.
 */
#include "log/EventLog.h"
#include "log/LogFiles.h"
#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zw::log;
using zw::test::TempDir;

namespace {

// Stamps made with this clock read [2005/03/01 09:15:02], and automatic file names start with
// 20050301.
const QDateTime Fixed(QDate(2005, 3, 1), QTime(9, 15, 2));

// The order of the members matters: log is built from dir's path, and dir must outlive it. The
// logs folder is only named here, not created, and some tests rely on its absence.
struct LogFixture : ::testing::Test {
    TempDir dir;
    EventLog log{QStringLiteral("TITLE 題"), dir.file("logs"), [] { return Fixed; }};
};

} // namespace

TEST(LogStamp, HasTheFixedFormat) {
    // Single digits in month, day, hour, minute and second must be padded with a zero.
    EXPECT_EQ(LogStamp(QDateTime(QDate(2005, 3, 1), QTime(9, 5, 2))), "[2005/03/01 09:05:02]");
    EXPECT_EQ(LogStamp(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))), "[2024/12/31 23:59:59]");
}

TEST_F(LogFixture, LinesAreStampedAndTheModelIsSound) {
    // Attached before the first change, so it checks the model's signals through appending and
    // clearing, and aborts on the first inconsistency.
    QAbstractItemModelTester tester(&log.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    log.addTitleLine();
    log.AddLogLine("  監視を開始しました。");
    EXPECT_EQ(log.lines(),
              QStringList({"TITLE 題", "[2005/03/01 09:15:02]  監視を開始しました。"}));
    log.clearToTitle();
    EXPECT_EQ(log.lines(), QStringList({"TITLE 題"}));
}

TEST(EventLogClock, StampsFollowTheRealClock) {
    TempDir dir;
    EventLog log("T", dir.file("logs"));
    const QDateTime before = QDateTime::currentDateTime();
    log.AddLogLine("  a");
    log.AddLogLine("  b");
    const QDateTime after = QDateTime::currentDateTime();
    for (const QString& line : log.lines()) {
        // Skips the opening bracket and takes the 19 characters of date and time.
        const QDateTime t = QDateTime::fromString(line.mid(1, 19), "yyyy/MM/dd HH:mm:ss");
        ASSERT_TRUE(t.isValid()) << line.toStdString();
        // Stamps hold whole seconds, so the lower bound is cut to its second: a line logged at
        // 10:00:05.700 is read back as 10:00:05.000, which is earlier than before itself.
        EXPECT_GE(t, before.addMSecs(-before.time().msec()));
        EXPECT_LE(t, after);
    }
}

TEST(NextLogFileName, TakesTheFirstFreeNumber) {
    struct Case {
        QStringList present;
        QString expected;
    };
    // A gap is filled before the numbering goes on: with 1 and 3 present, 2 is next. Files of
    // another day do not count, and 20050301-10.txt must not be taken for number 1.
    const Case cases[] = {
        {{}, "20050301-1.txt"},
        {{"20050301-1.txt", "20050301-2.txt"}, "20050301-3.txt"},
        {{"20050301-1.txt", "20050301-3.txt"}, "20050301-2.txt"},
        {{"20050228-1.txt", "20050301-10.txt"}, "20050301-1.txt"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const QString& f : c.present)
            dir.write(f, "x");
        int pumped = 0;
        EXPECT_EQ(NextLogFileName(dir.path(), QDate(2005, 3, 1), [&] { ++pumped; }),
                  dir.file(c.expected));
    }
}

TEST_F(LogFixture, SaveCreatesTheFolderAndWritesCrLfLines) {
    log.addTitleLine();
    log.AddLogLine("  one");
    const QString name = log.SaveLogFile();
    EXPECT_EQ(name, dir.file("logs/20050301-1.txt"));
    EXPECT_EQ(dir.read("logs/20050301-1.txt"),
              QByteArray("TITLE 題\r\n[2005/03/01 09:15:02]  one\r\n"));
    // A second save never overwrites the first.
    log.AddLogLine("  two");
    EXPECT_EQ(log.SaveLogFile(), dir.file("logs/20050301-2.txt"));
    // The log holds three lines by now, but the first file still has its two.
    EXPECT_EQ(dir.read("logs/20050301-1.txt").count('\n'), 2);
}

TEST_F(LogFixture, SaveFailsQuietlyWhenTheFolderCannotBeMade) {
    // A plain file under the folder's name makes creating the folder fail even for root, whom
    // permissions would not stop.
    dir.write("logs", "a file where the folder should be");
    log.addTitleLine();
    EXPECT_TRUE(log.SaveLogFile().isEmpty());
    EXPECT_EQ(dir.read("logs"), "a file where the folder should be");
}

TEST_F(LogFixture, OverflowAtExactlyTheLimitDoesNothing) {
    // No title line here, so the count is exactly the limit; the overflow needs one line more.
    // Rows count from 0, which makes the last one LogLineLimit - 1.
    for (int i = 0; i < LogLineLimit; ++i)
        log.model().append("l");
    QSignalSpy select(&log, &EventLog::selectRow);
    log.CheckLogOverflow(true);
    EXPECT_EQ(log.model().count(), LogLineLimit);
    EXPECT_FALSE(QDir(dir.file("logs")).exists());
    ASSERT_EQ(select.count(), 1);
    EXPECT_EQ(select.at(0).at(0).toInt(), LogLineLimit - 1);
}

TEST_F(LogFixture, OverflowOneLineMoreSavesAllAndStartsAgain) {
    for (const bool autoSave : {true, false}) {
        // Drops what the previous round left, so both rounds start from the title plus
        // LogLineLimit lines. Saving goes first: a file written by the second round would then
        // show up as number 2.
        log.clearToTitle();
        for (int i = 0; i < LogLineLimit; ++i)
            log.model().append(QString::number(i));
        QSignalSpy select(&log, &EventLog::selectRow);
        QSignalSpy events(&log, &EventLog::eventLogged);
        log.CheckLogOverflow(autoSave);
        log.waitForOverflowSave();
        // The restart line is the same in both rounds, although only the first one writes a file.
        EXPECT_EQ(log.lines(),
                  QStringList({"TITLE 題", "[2005/03/01 09:15:02]  ログを自動保存しました。"}));
        // The restart line is an event of its own for readers of typed events.
        ASSERT_EQ(events.count(), 1);
        EXPECT_EQ(events.at(0).at(0).value<LogEvent>().kind, EventKind::OverflowSave);
        EXPECT_EQ(events.at(0).at(1).toString(), log.lines().at(1));
        ASSERT_EQ(select.count(), 1);
        // -1 is no row of the model, unlike the last row selected when there is no overflow.
        EXPECT_EQ(select.at(0).at(0).toInt(), -1);
    }
    // Only the auto-saving round wrote a file, holding all 50001 lines.
    const QByteArray saved = dir.read("logs/20050301-1.txt");
    EXPECT_EQ(saved.count("\r\n"), LogLineLimit + 1);
    EXPECT_TRUE(saved.endsWith("49999\r\n"));
    EXPECT_FALSE(dir.exists("logs/20050301-2.txt"));
}

TEST_F(LogFixture, TheLogGoesOnWhileTheOverflowIsSaved) {
    log.addTitleLine();
    for (int i = 0; i < LogLineLimit; ++i)
        log.model().append(QString::number(i));
    log.CheckLogOverflow(true);
    // The lines went to the save at once; the log starts again from its title.
    EXPECT_EQ(log.lines(), QStringList({"TITLE 題"}));
    EXPECT_TRUE(log.overflowSaving());
    log.AddLogLine("  meanwhile");
    log.CheckLogOverflow(true); // nothing to do, and no second save
    QDeadlineTimer deadline(10000);
    // The outcome arrives through the event loop here, as in a running program, rather than
    // through waitForOverflowSave. The deadline turns a lost outcome into a failure instead of a
    // hang.
    while (log.overflowSaving() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(log.overflowSaving()) << "the save's outcome never came back";
    // The success line is added when the save ends, so it follows what was logged in the meantime.
    EXPECT_EQ(log.lines(), QStringList({"TITLE 題", "[2005/03/01 09:15:02]  meanwhile",
                                        "[2005/03/01 09:15:02]  ログを自動保存しました。"}));
    const QByteArray saved = dir.read("logs/20050301-1.txt");
    EXPECT_EQ(saved.count("\r\n"), LogLineLimit + 1);
    EXPECT_FALSE(saved.contains("meanwhile"));
    EXPECT_FALSE(dir.exists("logs/20050301-2.txt"));
}

TEST_F(LogFixture, AFailedOverflowSavePutsItsLinesBackInFront) {
    dir.write("logs", "a file where the folder should be");
    QSignalSpy failed(&log, &EventLog::saveFailed);
    log.addTitleLine();
    for (int i = 0; i < LogLineLimit; ++i)
        log.model().append(QString::number(i));
    log.CheckLogOverflow(true);
    log.AddLogLine("  meanwhile");
    log.waitForOverflowSave();
    // The title, the LogLineLimit numbered lines and the one logged during the save; no success
    // line is added.
    ASSERT_EQ(log.model().count(), LogLineLimit + 2);
    EXPECT_EQ(log.lines().at(0), "TITLE 題");
    EXPECT_EQ(log.lines().at(1), "0");
    // The title in row 0 shifts the numbers by one, so row LogLineLimit holds LogLineLimit - 1.
    EXPECT_EQ(log.lines().at(LogLineLimit), QString::number(LogLineLimit - 1));
    EXPECT_EQ(log.lines().last(), "[2005/03/01 09:15:02]  meanwhile");
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(log.overflowSaving());
}

TEST(LogFiles, SaveAsAppendsTxtUnlessItEndsInExactlyTxt) {
    // The comparison is case-sensitive and looks only at the end of the name.
    const std::pair<QString, QString> cases[] = {
        {"a.txt", "a.txt"}, {"a.TXT", "a.TXT.txt"}, {"a", "a.txt"}, {"a.txt.bak", "a.txt.bak.txt"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(withTxtSuffix(in), out);
}

TEST_F(LogFixture, SaveAsWritesTheChosenFile) {
    log.addTitleLine();
    // saveAs applies the same suffix rule, so the file on disk is mine.TXT.txt and not the name
    // passed in.
    ASSERT_TRUE(log.saveAs(dir.file("mine.TXT")));
    EXPECT_EQ(dir.read("mine.TXT.txt"), "TITLE 題\r\n");
}
