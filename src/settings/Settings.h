#pragma once

#include <QString>
#include <cstdint>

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

} // namespace zw::settings
