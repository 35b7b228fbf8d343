/*
 * Checks how UptimeText turns milliseconds into a labelled hours, minutes and seconds text, and
 * for which texts showAtStart answers true.
 */
#include "shell/Startup.h"

#include <gtest/gtest.h>

using namespace zw::shell;

TEST(UptimeText, ShowsWholeHoursAndTwoDigitMinutesAndSeconds) {
    constexpr std::int64_t Hour = 3600 * 1000LL;
    // Parts of a second are dropped, hours are not folded into days, and a negative uptime shows
    // as zero. 3723000 ms is 3600 + 120 + 3 seconds, hence 01:02:03.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {999, "00:00:00"},
        {3723000, "01:02:03"},
        {99 * Hour + 59 * 60 * 1000 + 59 * 1000, "99:59:59"},
        {100 * Hour, "100:00:00"},
        {(5 * 24 + 3) * Hour + (4 * 60 + 5) * 1000, "123:04:05"},
        {200 * Hour, "200:00:00"},
        // Past 24.8 days a 32-bit tick count turns negative; the 64-bit clock does not.
        {30 * 24 * Hour + 999, "720:00:00"},
        {10 * 365 * 24 * Hour, "87600:00:00"},
        {-5000, "00:00:00"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(UptimeText(ms),
                  QStringLiteral("システム起動の経過時間 ") + QString::fromUtf8(text))
            << ms;
}

TEST(ShowAtStart, ShowsForOneOrForNoNumber) {
    // The numeric value decides, so "1.0" and a padded 1 count as one; text that is no number,
    // even empty, also shows.
    const std::pair<const char*, bool> cases[] = {{"1", true},   {"", true},    {"abc", true},
                                                  {" 1 ", true}, {"1.0", true}, {"0", false},
                                                  {"2", false},  {"-1", false}, {"0.5", false}};
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(showAtStart(QString::fromUtf8(text)), shown) << text;
}
