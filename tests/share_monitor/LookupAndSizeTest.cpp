#include "platform/fake/FakeNameResolver.h"
#include "share_monitor/ByteSize.h"
#include "share_monitor/LogText.h"
#include "share_monitor/NameLookup.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zw::share_monitor;
using zw::platform::IPv4Bytes;

TEST(NameLookup, ClassicAddressForms) {
    struct Case {
        const char* text;
        std::optional<IPv4Bytes> bytes;
    };
    const Case cases[] = {
        {"192.168.1.5", IPv4Bytes{192, 168, 1, 5}},
        {"10.1", IPv4Bytes{10, 0, 0, 1}},
        {"10.1.258", IPv4Bytes{10, 1, 1, 2}},
        {"0x7f.1", IPv4Bytes{127, 0, 0, 1}},
        {"010.0.0.1", IPv4Bytes{8, 0, 0, 1}},
        {"3232235777", IPv4Bytes{192, 168, 1, 1}},
        {"255.255.255.255", IPv4Bytes{255, 255, 255, 255}},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"09.1.1.1", std::nullopt},
        {"PC01", std::nullopt},
        {"", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"１.2.3.4", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInetAddr(QString::fromUtf8(c.text)), c.bytes) << c.text;
    EXPECT_EQ(FormatDottedQuad({10, 0, 255, 1}), QStringLiteral("10.0.255.1"));
}

TEST(NameLookup, ForwardAndReverse) {
    zw::platform::FakeNameResolver r;
    r.addForward(QStringLiteral("pc01.lan"), {192, 168, 1, 21});
    r.addReverse({192, 168, 1, 21}, QStringLiteral("pc01.lan"));
    r.addReverse({192, 168, 1, 22}, QString());
    const NameLookup l(r);
    EXPECT_EQ(l.ForwardLookup(QStringLiteral("pc01.lan")), QStringLiteral("192.168.1.21"));
    EXPECT_EQ(l.ForwardLookup(QStringLiteral("nowhere")), QString());
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("192.168.1.21")), QStringLiteral("pc01.lan"));
    // No reverse entry, or no address at all: the input comes back unchanged.
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("192.168.1.99")), QStringLiteral("192.168.1.99"));
    const int before = r.lookups();
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("pc01.lan")), QStringLiteral("pc01.lan"));
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("255.255.255.255")),
              QStringLiteral("255.255.255.255"));
    EXPECT_EQ(r.lookups(), before);
    // A host name that is empty is given as empty.
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("192.168.1.22")), QString());
}

TEST(ByteSize, ShortSizeTexts) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {532, "532 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {1100, "1.07 KB"},
        {15 * 1024 + 300, "15.2 KB"},
        {150000, "146 KB"},
        {1000 * 1024, "0.97 MB"},
        {1023 * 1024, "0.99 MB"},
        {5LL * 1024 * 1024 * 1024, "5 GB"},
        {std::numeric_limits<std::int64_t>::max(), "8 EB"},
        {1000LL * 1024 * 1024 * 1024 * 1024 * 1024, "0.97 EB"},
        {-2048, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-8 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_EQ(FormatByteSizeOfCaption(QStringLiteral("1536.9")), QStringLiteral("1.5 KB"));
    EXPECT_EQ(FormatByteSizeOfCaption(QStringLiteral("abc")), QStringLiteral("0 bytes"));
    EXPECT_EQ(FormatByteSizeOfCaption(QStringLiteral("1e30")), QStringLiteral("8 EB"));
}

TEST(LogText, ControlCharactersBecomeEscapes) {
    EXPECT_EQ(printable(QStringLiteral("plain ｻｰﾊﾞ text")), QStringLiteral("plain ｻｰﾊﾞ text"));
    EXPECT_EQ(printable(QStringLiteral("a\r\nb\tc") + QChar(0x7F) + QChar(0x85) + QChar(0x2028) +
                        QChar(0)),
              QStringLiteral("a\\x0D\\x0Ab\\x09c\\x7F\\x85\\u2028\\x00"));
}
