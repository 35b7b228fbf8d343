#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace zw::settings {

// The twelve values of setting.ini, held for the whole run.
struct Settings {
    QString WatchInterval;            // time
    QString ShowAtStart;              // open
    std::uint8_t WatchAtStart = 0;    // start
    std::uint8_t TrafficWatch = 0;    // packet
    std::uint8_t BeepOnIntrusion = 0; // beep
    std::uint8_t AutoSaveLog = 0;     // logflag
    std::int32_t LogBackColor = 0;    // backcolor, 0x00BBGGRR
    std::int32_t LogForeColor = 0;    // fontcolor
    std::uint8_t AlertPopup = 0;      // window
    std::uint8_t AlwaysOnTop = 0;     // front
    std::uint8_t AppWatch = 0;        // app
    QString NetworkCard;              // nc

    static Settings defaults();
    bool operator==(const Settings&) const = default;
};

// The watch interval in milliseconds: the leading number of WatchInterval times 1000,
// 0 when the text does not begin with a number.
int watchIntervalMs(const QString& watchInterval);

// The leading decimal number of a text, as a classic Val() reads it; 0 when there is none.
double leadingNumber(const QString& text);

// The watch interval a user may choose: whole seconds from one second to one day. A shorter
// tick would keep a core busy; a longer one is no longer a watch.
inline constexpr int MinWatchIntervalSeconds = 1;
inline constexpr int MaxWatchIntervalSeconds = 24 * 60 * 60;

// The seconds of an interval text made only of digits and within the range above;
// nothing for any other text (empty, signed, fractional, too large).
std::optional<int> watchIntervalSeconds(const QString& text);

} // namespace zw::settings
