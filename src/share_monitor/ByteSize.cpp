/*
 * Turns a byte count into a short size text. The caption and figure variants reduce their input to
 * a whole 64-bit number and end in FormatByteSize, which picks the unit, cuts to three significant
 * digits and strips trailing zeros.
 */
#include "ByteSize.h"

#include "settings/Settings.h"

#include <cmath>
#include <limits>

namespace zw::share_monitor {

QString FormatByteSize(std::int64_t bytes) {
    if (bytes < 0) {
        // The most negative value has no positive twin; one byte does not show at this size.
        const std::int64_t positive = bytes == std::numeric_limits<std::int64_t>::min()
                                          ? std::numeric_limits<std::int64_t>::max()
                                          : -bytes;
        return QLatin1Char('-') + FormatByteSize(positive);
    }
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // The step up comes at 1000, not 1024, so four digits never stand before the point: 1024000
    // bytes are 1000 KB, become 0.9765625 MB and show as 0.97 MB.
    while (value >= 1000.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = value >= 100.0 ? 0 : value >= 10.0 ? 1 : 2;
    const double scale = std::pow(10.0, decimals);
    // The small addend keeps a product that rounding left just below a whole number from being cut
    // one step too low.
    const double cut = std::floor(value * scale + 1e-9) / scale;
    QString text = QString::number(cut, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString FormatByteSizeOfCaption(const QString& caption) {
    return FormatByteSizeOfFigure(settings::leadingNumber(caption));
}

QString FormatByteSizeOfFigure(double v) {
    // Just under 2^63 (about 9.223e18). Converting a double outside the 64-bit range is undefined,
    // so larger figures take the end value of the type.
    constexpr double limit = 9.2e18;
    const double whole = std::trunc(v);
    return FormatByteSize(whole >= limit    ? std::numeric_limits<std::int64_t>::max()
                          : whole <= -limit ? std::numeric_limits<std::int64_t>::min()
                                            : std::int64_t(whole));
}

} // namespace zw::share_monitor
