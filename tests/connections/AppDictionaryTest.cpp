/*
 * Checks the list of registered program names: how its comma-separated lines are read and written,
 * and how lookups, registrations and alerts behave on top of it. The tests prepare app.ini in a
 * temporary folder, build a dictionary over it, then compare the file's bytes, the names held in
 * memory and the alerts raised. File and memory can differ on purpose, since an edit of the file
 * does not remove a name from a dictionary that is already loaded.
 */
#include "connections/AppDictionary.h"
#include "connections/InputItems.h"

#include "support/TempDir.h"

#include <QRandomGenerator>
#include <QSettings>
#include <gtest/gtest.h>

using namespace zw::connections;

namespace {

// Each make() loads a new dictionary from the same folder, so a second call plays the part of a
// program restart. The callback keeps a pointer to the fixture and adds to one shared alerts list,
// so alerts of several dictionaries add up there.
struct Registry : ::testing::Test {
    zw::test::TempDir dir;
    QStringList alerts;
    std::unique_ptr<AppDictionary> make(const QString& listFile = {}) {
        return std::make_unique<AppDictionary>(dir.path(), listFile,
                                               [this](const QString& t) { alerts << t; });
    }
};

} // namespace

TEST(InputItems, ReadsItemsAsTheClassicInputDoes) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList items;
    };
    // Items form one flat list; the line structure is lost, which is why "a,b,c" followed by "d"
    // gives four items, or two pairs. An empty value after a comma is an item, but a blank line,
    // even one with spaces, is not. In "\"x\"junk,Ok" the text between the closing quote and the
    // comma is dropped.
    const Case cases[] = {
        {"pairs on lines", "a,Ok\r\nb,Ok\r\n", {"a", "Ok", "b", "Ok"}},
        {"no final line end", "a,Ok\r\nb,Ok", {"a", "Ok", "b", "Ok"}},
        {"bare LF and CR", "a,Ok\nb,Ok\rc,Ok", {"a", "Ok", "b", "Ok", "c", "Ok"}},
        {"spaces around items", "  a b ,  Ok \r\n", {"a b", "Ok"}},
        {"quoted with comma", "\"x, y\",Ok\r\n", {"x, y", "Ok"}},
        {"text after the closing quote", "\"x\"junk,Ok\r\n", {"x", "Ok"}},
        {"quote inside an item", "a\"b,Ok\r\n", {"a\"b", "Ok"}},
        {"unterminated quote", "\"abc", {"abc"}},
        {"three items on a line", "a,b,c\r\nd\r\n", {"a", "b", "c", "d"}},
        {"empty value", "a,\r\nb,Ok\r\n", {"a", "", "b", "Ok"}},
        {"blank lines hold no item", "\r\n\r\na,Ok\r\n  \r\nb,Ok\r\n\r\n", {"a", "Ok", "b", "Ok"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readInputItems(c.bytes), c.items) << c.what;
}

TEST(InputItems, LinesThatReadBackAsWritten) {
    const char* names[] = {"plain.exe", "with space", "comma,name",   " lead",
                           "trail ",    "a\"quote",   "\"lead-quote", "ｱﾌﾟﾘ"};
    for (const char* n : names) {
        const QString name = QString::fromUtf8(n);
        // A second line follows the one under test, because a badly quoted name would show up as a
        // shift there: "comma,name" written without quotes would give five items and not four.
        const QByteArray line =
            (inputItemsLine(name, QStringLiteral("Ok")) + "\r\nnext,Ok\r\n").toUtf8();
        const QStringList items = readInputItems(line);
        ASSERT_EQ(items.size(), 4) << n;
        // A name that itself starts with a quote is not required to come back unchanged; for it
        // the test demands only that the item count and the items after it are right.
        if (!name.startsWith(QLatin1Char('"'))) {
            EXPECT_EQ(items[0], name) << n;
        }
        EXPECT_EQ(items[1], QStringLiteral("Ok")) << n;
        EXPECT_EQ(items[2], QStringLiteral("next")) << n; // the next line stays in step
    }
}

TEST_F(Registry, FirstUseCreatesAnEmptyFile) {
    auto apps = make();
    EXPECT_TRUE(dir.exists(QStringLiteral("app.ini")));
    EXPECT_TRUE(dir.read(QStringLiteral("app.ini")).isEmpty());
    EXPECT_EQ(apps->size(), 0);
}

TEST_F(Registry, RegisteringTwiceAppendsTwoLinesAndHoldsTheNameOnce) {
    auto apps = make();
    EXPECT_TRUE(apps->WriteCache2(QStringLiteral("curl")));
    EXPECT_TRUE(apps->WriteCache2(QStringLiteral("curl")));
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")), QByteArray("curl,Ok\r\ncurl,Ok\r\n"));
    EXPECT_EQ(apps->size(), 1);
    EXPECT_EQ(apps->CheckDictionary2(QStringLiteral("curl")), QStringLiteral("Ok"));
    // An empty name is refused with false, and the file keeps its two lines.
    EXPECT_FALSE(apps->WriteCache2(QString()));
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")), QByteArray("curl,Ok\r\ncurl,Ok\r\n"));
    EXPECT_TRUE(alerts.isEmpty());
}

// This name is special: it can be written to the file like others, yet its lookup gives an empty
// string before and after, with no alert either time.
TEST_F(Registry, UnknownNeverAlertsEvenWhenRegistered) {
    auto apps = make();
    EXPECT_EQ(apps->CheckDictionary2(QStringLiteral("Unknown")), QString());
    EXPECT_TRUE(apps->WriteCache2(QStringLiteral("Unknown")));
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")), QByteArray("Unknown,Ok\r\n"));
    EXPECT_EQ(apps->CheckDictionary2(QStringLiteral("Unknown")), QString());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(Registry, NamesCompareExactly) {
    // Covers a duplicate name with two different values and a record whose name is empty. The
    // lookup is case-sensitive, so "firefox" misses the stored "Firefox" and raises the one alert.
    dir.write(QStringLiteral("app.ini"), "Firefox,Ok\r\nssh,Yes\r\nssh,No\r\n,Ok\r\n");
    auto apps = make();
    EXPECT_EQ(apps->CheckDictionary2(QStringLiteral("Firefox")), QStringLiteral("Ok"));
    EXPECT_EQ(apps->CheckDictionary2(QStringLiteral("ssh")), QStringLiteral("Yes")); // first wins
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(apps->CheckDictionary2(QStringLiteral("firefox")), QString());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("[アプリケーション]\r\nfirefox\r\n")});
    EXPECT_FALSE(apps->contains(QString())); // an empty name is never added
}

TEST_F(Registry, ViewerRoundTripAddsAFinalLineEnd) {
    dir.write(QStringLiteral("app.ini"), "a,Ok\r\nb c,Ok\r\n\"d,e\",Ok");
    auto apps = make();
    // The viewer's text joins the records with a bare LF and has no line end after the last one.
    // Writing it back puts CRLF after each record, so the last line, which had none in the file,
    // gains one. The quotes around "d,e" survive because records are carried as written.
    const QString text = appListViewerText(readAppListRecords(apps->listFile()));
    EXPECT_EQ(text, QStringLiteral("a,Ok\nb c,Ok\n\"d,e\",Ok"));
    ASSERT_TRUE(writeAppListViewerText(apps->listFile(), text));
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")), QByteArray("a,Ok\r\nb c,Ok\r\n\"d,e\",Ok\r\n"));
    EXPECT_EQ(readAppListRecords(apps->listFile()).size(), 3);
}

TEST_F(Registry, DeletedNameStaysQuietUntilRestart) {
    dir.write(QStringLiteral("app.ini"), "a,Ok\r\nb,Ok\r\n");
    auto apps = make();
    // This changes only the file. The loaded dictionary still holds "a", and the empty
    // registration that follows does not drop it, so the name is missed only by the dictionary
    // built afterwards.
    ASSERT_TRUE(writeAppListViewerText(apps->listFile(), QStringLiteral("b,Ok")));
    apps->WriteCache2(QString()); // what the viewer's Ok does
    EXPECT_EQ(apps->CheckDictionary2(QStringLiteral("a")), QStringLiteral("Ok"));
    EXPECT_TRUE(alerts.isEmpty());
    auto restarted = make();
    EXPECT_EQ(restarted->CheckDictionary2(QStringLiteral("a")), QString());
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(Registry, ListFileFromTheStoreWhileAppIniIsStillCreatedInTheFolder) {
    dir.write(QStringLiteral("elsewhere/list.ini"), "x,Ok\r\n");
    QSettings store(dir.file(QStringLiteral("store.conf")), QSettings::IniFormat);
    store.setValue(QStringLiteral("app/Filename"), dir.file(QStringLiteral("elsewhere/list.ini")));
    // The path from the settings decides where names are read and appended, while app.ini is still
    // created in the folder and stays empty. Without the setting the path is an empty string, the
    // same value make() passes by default.
    auto apps = make(appListFileSetting(store));
    EXPECT_TRUE(apps->contains(QStringLiteral("x")));
    EXPECT_TRUE(dir.exists(QStringLiteral("app.ini")));
    apps->WriteCache2(QStringLiteral("y"));
    EXPECT_EQ(dir.read(QStringLiteral("elsewhere/list.ini")), QByteArray("x,Ok\r\ny,Ok\r\n"));
    EXPECT_TRUE(dir.read(QStringLiteral("app.ini")).isEmpty());
    QSettings empty(dir.file(QStringLiteral("none.conf")), QSettings::IniFormat);
    EXPECT_EQ(appListFileSetting(empty), QString());
}

TEST_F(Registry, RandomBytesAndHugeFilesLoadWithoutHarm) {
    QByteArray junk(64 * 1024, '\0');
    auto* rng = QRandomGenerator::global();
    for (char& c : junk)
        c = char(rng->bounded(256));
    dir.write(QStringLiteral("app.ini"), junk);
    auto apps = make();
    apps->CheckDictionary2(QStringLiteral("anything"));
    // One alert shows that the lookup still ran to its normal end after loading 64 KiB of random
    // bytes, in which this name will not turn up by chance.
    EXPECT_EQ(alerts.size(), 1);

    QByteArray big;
    for (int i = 0; i < 100000; ++i)
        big += "prog" + QByteArray::number(i) + ",Ok\r\n";
    // Replaces the junk; the first dictionary is still alive but has its own names, so the counts
    // below concern the new one alone. The last name, prog99999, proves that the end of the file
    // was reached.
    dir.write(QStringLiteral("app.ini"), big);
    auto many = make();
    EXPECT_EQ(many->size(), 100000);
    EXPECT_EQ(many->CheckDictionary2(QStringLiteral("prog99999")), QStringLiteral("Ok"));
}

// The return value says that a registration was attempted, not that it was stored. The folder does
// not exist, so nothing can be written, and the name is not taken into memory either.
TEST_F(Registry, UnwritableListFileStillReportsTheAttempt) {
    auto apps = make(dir.file(QStringLiteral("no/such/folder/app.ini")));
    EXPECT_TRUE(apps->WriteCache2(QStringLiteral("x")));
    EXPECT_FALSE(apps->contains(QStringLiteral("x")));
}
