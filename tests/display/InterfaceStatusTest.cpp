/*
 * Tests how network interfaces become list texts and how connection flags become a status line.
 * InterfaceList numbers the rows it reads, and the text of the last one serves as a label from
 * which rowFromLabel gets a row number back. ConnectionStatus keeps its connection type from one
 * update to the next, so its text depends on the order of the calls as well as on the flags.
 */
#include "display/ConnectionStatus.h"
#include "display/InterfaceList.h"
#include "platform/fake/FakeNetworkInterfaces.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace zw::display;
using namespace zw::platform;

TEST(InterfaceList, EntryTextsAndTheLabelFollowIndexOrder) {
    FakeNetworkInterfaces source;
    source.rows = {{1, "lo", "lo"}, {2, "eth0", "eth0 (82540EM)"}, {3, "wlan0", "wlan0"}};
    const auto list = InterfaceList::read(source);
    // The number in front is the position in the list, counted from 0, and not the interface
    // index: index 2 is shown as "1:".
    EXPECT_EQ(list.entryTexts(), QStringList({"0: lo", "1: eth0 (82540EM)", "2: wlan0"}));
    EXPECT_EQ(list.lastEntryText(), QString("2: wlan0"));
    source.rows.clear();
    // An empty list has no label at all, which differs from an empty text.
    EXPECT_EQ(InterfaceList::read(source).lastEntryText(), std::nullopt);
}

TEST(InterfaceList, TwelveRowsLeaveTheLabelOnRowElevenWhichWatchesRowOne) {
    FakeNetworkInterfaces source;
    for (unsigned i = 1; i <= 12; ++i)
        source.rows.push_back({i, QString("if%1").arg(i), QString("if%1").arg(i)});
    const auto label = InterfaceList::read(source).lastEntryText();
    ASSERT_TRUE(label);
    EXPECT_EQ(*label, "11: if12");
    // Only the first character counts, so "11: if12" gives 1 and positions from 10 up lose their
    // second digit.
    EXPECT_EQ(rowFromLabel(*label), 1u);
}

TEST(InterfaceList, RowFromTheLabelsFirstCharacterOnly) {
    // The last caption starts with a full-width 1. It counts as a digit in Unicode, so a test with
    // QChar::isDigit would wrongly accept it.
    const std::pair<QString, std::optional<std::size_t>> cases[] = {
        {"0: lo", 0},       {"9: x", 9},
        {"12: x", 1},       {"Label2", std::nullopt},
        {"", std::nullopt}, {"１: full-width", std::nullopt}};
    for (const auto& [caption, row] : cases)
        EXPECT_EQ(rowFromLabel(caption), row) << caption.toStdString();
}

TEST(ConnectionStatus, PrecedenceAndLeftovers) {
    using namespace ConnectionFlag;
    struct Step {
        std::uint32_t flags;
        QString text;
        QString type;
    };
    // One status object through a sequence: the type survives updates without a type bit.
    const Step steps[] = {
        {0, "接続 : ｵﾝﾗｲﾝ＞", ""},
        {Lan | Proxy, "接続 : ｵﾝﾗｲﾝ＞ﾌﾟﾛｸｼ", "ﾌﾟﾛｸｼ"},
        {Modem | Lan, "接続 : ｵﾝﾗｲﾝ＞LAN", "LAN"},
        {Modem, "接続 : ｵﾝﾗｲﾝ＞ﾓﾃﾞﾑ", "ﾓﾃﾞﾑ"},
        {0, "接続 : ｵﾝﾗｲﾝ＞ﾓﾃﾞﾑ", "ﾓﾃﾞﾑ"},
        {Offline | Lan, "接続 : ｵﾌﾗｲﾝ", "LAN"},
        {0x40 | 0x08, "接続 : ｵﾝﾗｲﾝ＞LAN", "LAN"},
    };
    ConnectionStatus status;
    for (const auto& s : steps) {
        status.UpdateConnectionText(s.flags);
        EXPECT_EQ(status.text(), s.text) << s.flags;
        EXPECT_EQ(status.type(), s.type) << s.flags;
    }
}

TEST(ConnectionStatus, LocalAddressLine) {
    EXPECT_EQ(localAddressLine(QString("192.168.1.10")), QString("ﾛｰｶﾙIP : 192.168.1.10"));
    // Without an address there is no line, not a caption with nothing behind it.
    EXPECT_EQ(localAddressLine(std::nullopt), std::nullopt);
}
