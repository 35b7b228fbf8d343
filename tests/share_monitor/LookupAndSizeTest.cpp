/*
 * Checks two text helpers with tables of input and expected output. FormatByteSize turns byte
 * counts into short captions, and printable turns characters that would break or reorder a log
 * line into visible escapes. The second group also sends the same names through the platform's
 * field escaping and back, since those must survive unchanged.
 */
#include "share_monitor/ByteSize.h"
#include "share_monitor/LogText.h"

#include "platform/FieldText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zw::share_monitor;

TEST(ByteSize, ShortSizeTexts) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Captions have at most three significant digits, cut and not rounded: 15 * 1024 + 300 is
    // 15.29 KB and shows 15.2. From 1000 of a unit the next one is used, so 1000 KB is 0.97 MB,
    // but bytes run up to 1023. The largest int64 shows 8 EB, not 7.99, which fits its nearest
    // double, 2^63.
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
    // Far beyond the int64 range, this gives the text of the largest value.
    EXPECT_EQ(FormatByteSizeOfCaption(QStringLiteral("1e30")), QStringLiteral("8 EB"));
}

TEST(LogText, DirectionMarksAndBackslashesBecomeEscapes) {
    // A literal "\x0A" in a name must not read like the escape of a line end, and marks that
    // reorder the line must not hide what follows them.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("pc\\x0Aroot"), QStringLiteral("pc\\x5Cx0Aroot")},
        {QStringLiteral("a") + QChar(0x202E) + QStringLiteral("txt.exe"),
         QStringLiteral("a\\u202Etxt.exe")},
        {QChar(0x2066) + QStringLiteral("x") + QChar(0x2069) + QChar(0x200F) + QChar(0x061C),
         QStringLiteral("\\u2066x\\u2069\\u200F\\u061C")},
        {QStringLiteral("会計PC"), QStringLiteral("会計PC")},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(printable(text), shown);
        // The files that are read back keep every such name exactly.
        EXPECT_EQ(zw::platform::unescapeFieldText(zw::platform::escapeFieldText(text)), text);
    }
}

TEST(LogText, ControlCharactersBecomeEscapes) {
    EXPECT_EQ(printable(QStringLiteral("plain ｻｰﾊﾞ text")), QStringLiteral("plain ｻｰﾊﾞ text"));
    EXPECT_EQ(printable(QStringLiteral("a\r\nb\tc") + QChar(0x7F) + QChar(0x85) + QChar(0x2028) +
                        QChar(0)),
              QStringLiteral("a\\x0D\\x0Ab\\x09c\\x7F\\x85\\u2028\\x00"));
}
