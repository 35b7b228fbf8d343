/*
 * Supplies the default settings and turns interval text into numbers in two ways: a strict check
 * that rejects bad text, and a lenient conversion that takes a leading number and clamps the
 * result.
 */
#include "Settings.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>

namespace zw::settings {

Settings Settings::defaults() {
    Settings s;
    s.WatchInterval = QStringLiteral("10");
    s.ShowAtStart = QStringLiteral("0");
    s.WatchAtStart = 1;
    s.TrafficWatch = 1;
    s.BeepOnIntrusion = 0;
    s.AutoSaveLog = 1;
    s.LogBackColor = 16777215;
    s.LogForeColor = 0;
    s.AlertPopup = 1;
    s.AlwaysOnTop = 0;
    s.AppWatch = 0;
    return s;
}

double leadingNumber(const QString& text) {
    // Only the start has to match, so " 2.5abc" gives 2.5.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

std::optional<int> watchIntervalSeconds(const QString& text) {
    // Nine digits at most keep toInt from overflowing, since 999999999 fits in an int.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int seconds = text.toInt();
    if (seconds < MinWatchIntervalSeconds || seconds > MaxWatchIntervalSeconds)
        return std::nullopt;
    return seconds;
}

int watchIntervalMs(const QString& watchInterval) {
    const double ms = std::round(leadingNumber(watchInterval) * 1000.0);
    if (!(ms > 0))
        return 0;
    // The bound is tested before the cast because converting an out-of-range double to int is
    // undefined.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

} // namespace zw::settings
