/*
 * Runs ReadComputerList and WriteComputerList against real files in a temporary folder, and
 * parseListItems and isInForce on plain text. A list has 21 slots: slot 0 holds the word that puts
 * the list in force, slots 1 to 20 hold the entries. On disk each slot is one quoted line ending
 * in CR LF, but reading also accepts looser forms. Several tests depend on reading into a list
 * that already has content, because slots the file does not reach keep their text.
 */
#include "settings/ComputerList.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zw::settings;
using zw::test::TempDir;

// A missing file is not an error: reading succeeds and leaves a file with the single line "NG".
// Such a list is not in force.
TEST(ComputerList, MissingFileIsCreatedHoldingNG) {
    TempDir dir;
    ComputerList list;
    ASSERT_TRUE(ReadComputerList(dir.file("pcset.ini"), list));
    EXPECT_EQ(dir.read("pcset.ini"), "\"NG\"\r\n");
    EXPECT_EQ(list[0], "NG");
    for (size_t k = 1; k < list.size(); ++k)
        EXPECT_TRUE(list[k].isEmpty());
    EXPECT_FALSE(isInForce(list));
}

TEST(ComputerList, WrittenFileHas21QuotedLines) {
    TempDir dir;
    ComputerList list;
    list[0] = "OK";
    list[3] = "PC03";
    ASSERT_TRUE(WriteComputerList(dir.file("pcset2.ini"), list));
    QByteArray expected = "\"OK\"\r\n\"\"\r\n\"\"\r\n\"PC03\"\r\n";
    // Four lines are spelled out above and 17 empty ones follow: 4 + 17 = 21, one per slot, with
    // unused slots written as empty quotes.
    for (int i = 0; i < 17; ++i)
        expected += "\"\"\r\n";
    EXPECT_EQ(dir.read("pcset2.ini"), expected);
}

// The name becomes part of the test's name, where googletest allows no spaces or punctuation.
struct ParseCase {
    const char* name;
    QString text;
    QStringList items;
};

class ListItems : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ListItems, AreSplitByTheRules) {
    EXPECT_EQ(parseListItems(GetParam().text, 21), GetParam().items);
}

// The rules differ by quoting. Outside quotes a comma ends the item and leading blanks are lost,
// so OK,PC1, PC2 gives three items, but trailing blanks stay, as in "host ". Inside quotes
// everything counts up to the closing quote, and what follows it on the line is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListItems,
    ::testing::Values(
        ParseCase{"CommaInsideQuotes", "\"OK\"\r\n\"a,b\"\r\n", {"OK", "a,b"}},
        ParseCase{"CommaOutsideQuotesSeparates", "OK,PC1, PC2\r\n", {"OK", "PC1", "PC2"}},
        ParseCase{"UnquotedLosesLeadingBlanks", "   NG\r\n  host \r\n", {"NG", "host "}},
        ParseCase{"EmptyQuotedItems", "\"\"\r\n\"\"\r\n\"x\"", {"", "", "x"}},
        ParseCase{"LfOnlyLineEnds", "\"OK\"\n\"a\"\n", {"OK", "a"}},
        ParseCase{"TextAfterClosingQuoteIsDropped", "\"ab\"cd\r\n\"e\"", {"ab", "e"}},
        ParseCase{"UnterminatedQuoteRunsToTheEnd", "\"OK\"\r\n\"abc", {"OK", "abc"}},
        ParseCase{"NonAscii", "\"OK\"\r\n\"経理部のPC\"\r\n", {"OK", "経理部のPC"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Items 0 to 20 fill the slots and items 21 to 29 are ignored; the read still succeeds.
TEST(ComputerList, ThirtyLinesFillTwentyOneSlots) {
    TempDir dir;
    QByteArray text;
    for (int i = 0; i < 30; ++i)
        text += "\"item" + QByteArray::number(i) + "\"\r\n";
    dir.write("pcset.ini", text);
    ComputerList list;
    ASSERT_TRUE(ReadComputerList(dir.file("pcset.ini"), list));
    EXPECT_EQ(list[0], "item0");
    EXPECT_EQ(list[20], "item20");
}

// The file has two items, so slots 0 and 1 are set and slot 2 keeps "kept". A caller that wants
// empty slots has to clear the list before reading.
TEST(ComputerList, ShortFileKeepsTheOtherSlots) {
    TempDir dir;
    dir.write("pcset.ini", "\"OK\"\r\n\"A\"\r\n");
    ComputerList list;
    list[2] = "kept";
    ReadComputerList(dir.file("pcset.ini"), list);
    EXPECT_EQ(list[1], "A");
    EXPECT_EQ(list[2], "kept");
}

// The comparison is case-sensitive and trims nothing: even one leading blank keeps the list out of
// force.
TEST(ComputerList, OnlyExactOkIsInForce) {
    for (const auto& [text, inForce] : std::vector<std::pair<QString, bool>>{{"OK", true},
                                                                             {"ok", false},
                                                                             {"Ok", false},
                                                                             {"", false},
                                                                             {"NG", false},
                                                                             {" OK", false}}) {
        ComputerList list;
        list[0] = text;
        EXPECT_EQ(isInForce(list), inForce) << text.toStdString();
    }
}

TEST(ComputerList, CommaAndNonAsciiSurviveARoundTrip) {
    TempDir dir;
    ComputerList list;
    list[0] = "OK";
    list[1] = "pc,with,commas";
    list[2] = "会議室のＰＣ";
    // Slot 20 is the last one, so an off-by-one in either direction would show here.
    list[20] = "192.168.0.20";
    ASSERT_TRUE(WriteComputerList(dir.file("pcset.ini"), list));
    ComputerList back;
    ASSERT_TRUE(ReadComputerList(dir.file("pcset.ini"), back));
    EXPECT_EQ(back, list);
}

// A bare quote inside an item would end it early: "a"b" would read back as a. The writer therefore
// puts the four characters \x22 in its place and the reader turns them back.
TEST(ComputerList, DoubleQuotesAreKeptEscapedAndTheFileStaysReadable) {
    TempDir dir;
    ComputerList list;
    list[0] = "OK";
    list[1] = "a\"b";
    list[2] = "next";
    ASSERT_TRUE(WriteComputerList(dir.file("pcset.ini"), list));
    ComputerList back;
    ReadComputerList(dir.file("pcset.ini"), back);
    EXPECT_EQ(back[1], "a\"b");
    EXPECT_EQ(back[2], "next");
    EXPECT_TRUE(dir.read("pcset.ini").startsWith("\"OK\"\r\n\"a\\x22b\"\r\n\"next\"\r\n"));
}

// Ten thousand items stop at the last slot, while a single item of 1 MiB is kept whole and the
// item after it still lands in its own slot.
TEST(ComputerList, HugeInputsAreBounded) {
    TempDir dir;
    QByteArray many;
    for (int i = 0; i < 10000; ++i)
        many += "\"x" + QByteArray::number(i) + "\"\r\n";
    dir.write("many.ini", many);
    dir.write("long.ini", "\"OK\"\r\n\"" + QByteArray(1024 * 1024, 'a') + "\"\r\n\"b\"\r\n");
    ComputerList a, b;
    ASSERT_TRUE(ReadComputerList(dir.file("many.ini"), a));
    EXPECT_EQ(a[20], "x20");
    ASSERT_TRUE(ReadComputerList(dir.file("long.ini"), b));
    EXPECT_EQ(b[1].size(), 1024 * 1024);
    EXPECT_EQ(b[2], "b");
    EXPECT_EQ(dir.read("many.ini"), many); // reading never rewrites
}

// When the file cannot be opened, reading returns false and changes no slot, so the caller goes on
// with the list it had. Writing reports the same obstacle with false.
TEST(ComputerList, UnreadableFileLeavesTheListAlone) {
    TempDir dir;
    QDir(dir.path()).mkdir("pcset.ini"); // a folder where the file should be
    ComputerList list;
    list[0] = "OK";
    EXPECT_FALSE(ReadComputerList(dir.file("pcset.ini"), list));
    EXPECT_EQ(list[0], "OK");
    EXPECT_FALSE(WriteComputerList(dir.file("pcset.ini"), list));
}
