/*
 * Checks the daily connection log: the file name built from the date, the exact bytes of each
 * line, and the move to numbered overflow files once a file has grown too large. Writing picks the
 * file through the same size rule that the name function shows, so the tests set up files of
 * chosen sizes and look at where the next line lands. Each test works in its own temporary folder.
 */
#include "connections/ApplicationLog.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zw::connections;

namespace {
// The hour, minute and second have one digit each, so the expected "09:05:07" also proves the zero
// padding.
const QDateTime Stamp(QDate(2004, 12, 31), QTime(9, 5, 7));
const QString Day = QStringLiteral("logs/application20041231");
} // namespace

TEST(ApplicationLog, NameStampAndLineBytes) {
    zw::test::TempDir dir;
    const QString logs = dir.file(QStringLiteral("logs"));
    EXPECT_EQ(applicationLogFile(logs, Stamp.date()), dir.file(Day + ".txt"));
    EXPECT_EQ(applicationLogStamp(Stamp), QStringLiteral("2004/12/31 09:05:07"));
    // The second row has two empty fields at its end. Their tabs must still be written, so that a
    // reader of the file can count on seven columns in each line.
    ASSERT_TRUE(writeApplicationLog(logs, Stamp,
                                    {{"ssh", "40001", "host", "22", "ESTABLISHED", "/usr/bin/ssh"},
                                     {"Unknown", "0", "0.0.0.0", "0", "", ""},
                                     {"ｱﾌﾟﾘ", "1", "読込み中...", "2", "TIME_WAIT", "/opt/ｱﾌﾟﾘ"}}));
    EXPECT_EQ(
        dir.read(Day + ".txt"),
        QByteArray("2004/12/31 09:05:07\tssh\t40001\thost\t22\tESTABLISHED\t/usr/bin/ssh\r\n"
                   "2004/12/31 09:05:07\tUnknown\t0\t0.0.0.0\t0\t\t\r\n") +
            QStringLiteral("2004/12/31 09:05:07\tｱﾌﾟﾘ\t1\t読込み中...\t2\tTIME_WAIT\t/opt/ｱﾌﾟﾘ\r\n")
                .toUtf8());
    // Appending, never overwriting.
    ASSERT_TRUE(writeApplicationLog(logs, Stamp, {{"a", "1", "h", "2", "s", "p"}}));
    EXPECT_TRUE(dir.read(Day + ".txt").endsWith("\ta\t1\th\t2\ts\tp\r\n"));
    EXPECT_TRUE(dir.read(Day + ".txt").startsWith("2004/12/31 09:05:07\tssh"));
}

TEST(ApplicationLog, OverflowFilesFollowTheSizeOfEachFile) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, qint64>> files; // existing files and sizes
        const char* chosen;
    };
    // The limit is 512000 bytes and belongs to the allowed range. The first name in the order
    // .txt, _1, _2 that is missing or within the limit wins: in the gap case .txt and _1 are both
    // too large and _2 is missing, so _2 is chosen although _3 exists and has room.
    const Case cases[] = {
        {"no file yet", {}, ".txt"},
        {"below the limit", {{".txt", 100}}, ".txt"},
        {"exactly the limit is still used", {{".txt", 512000}}, ".txt"},
        {"one byte over", {{".txt", 512001}}, "_1.txt"},
        {"first overflow full too", {{".txt", 600000}, {"_1.txt", 512001}}, "_2.txt"},
        {"first overflow has room", {{".txt", 600000}, {"_1.txt", 10}, {"_2.txt", 10}}, "_1.txt"},
        {"a gap in the sequence", {{".txt", 600000}, {"_1.txt", 600000}, {"_3.txt", 1}}, "_2.txt"},
    };
    for (const Case& c : cases) {
        zw::test::TempDir dir;
        for (const auto& [suffix, size] : c.files)
            dir.write(Day + QString::fromLatin1(suffix), QByteArray(size, 'x'));
        EXPECT_EQ(applicationLogFile(dir.file(QStringLiteral("logs")), Stamp.date()),
                  dir.file(Day + QString::fromLatin1(c.chosen)))
            << c.what;
    }
}

TEST(ApplicationLog, WritingGoesToTheOverflowFileAndEmptySnapshotsCreateTheFile) {
    zw::test::TempDir dir;
    const QString logs = dir.file(QStringLiteral("logs"));
    ASSERT_TRUE(writeApplicationLog(logs, Stamp, {}));
    EXPECT_TRUE(dir.exists(Day + ".txt"));
    EXPECT_TRUE(dir.read(Day + ".txt").isEmpty());
    dir.write(Day + ".txt", QByteArray(512001, 'x'));
    ASSERT_TRUE(writeApplicationLog(logs, Stamp, {{"a", "1", "h", "2", "s", "p"}}));
    // 19 bytes of time stamp, six tabs, six one-letter fields and CRLF make 33, so the overflow
    // file holds exactly the one new line.
    EXPECT_EQ(dir.read(Day + "_1.txt").size(), 33);
    EXPECT_EQ(dir.read(Day + ".txt").size(), 512001);
}

TEST(ApplicationLog, UnwritableFolderFailsQuietly) {
    zw::test::TempDir dir;
    // A plain file of that name keeps the folder from being created, whatever rights the user
    // running the test has.
    dir.write(QStringLiteral("logs"), "a file where the folder should be");
    EXPECT_FALSE(writeApplicationLog(dir.file(QStringLiteral("logs")), Stamp, {{"a"}}));
}
