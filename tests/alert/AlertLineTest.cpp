#include "alert/AlertLine.h"

#include <gtest/gtest.h>

using zw::alert::alertAsLine;

TEST(AlertLine, LinesJoinedEmptyLinesLeftOut) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"", ""},
        {"\r\n\r\n", ""},
        {"[アプリ名]\r\nfoo\r\n", "[アプリ名] foo"},
        {"a\r\n\r\nb\r\n", "a b"},
        // Only CR LF ends a line: a lone LF or CR stays inside it.
        {"a\nb\rc\r\nd", "a\nb\rc d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alertAsLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.line)) << c.text;
}
