/*
 * Formats an uptime as text and reads a show-at-start setting; two pure functions that share no
 * state.
 */
#include "Startup.h"

#include <QRegularExpression>

namespace zw::shell {
namespace {
QString twoDigits(std::int64_t v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}
} // namespace

QString UptimeText(std::int64_t t) {
    if (t < 0)
        t = 0;
    // Hours don't wrap into days: 90061000 ms gives 25, 1 and 1, shown as 25:01:01.
    const std::int64_t h = ((t / 1000) / 60) / 60;
    const std::int64_t m = ((t / 1000) / 60) - 60 * h;
    const std::int64_t s = (t / 1000) - (3600 * h + 60 * m);
    return QStringLiteral("システム起動の経過時間 ") + twoDigits(h) + QLatin1Char(':') +
           twoDigits(m) + QLatin1Char(':') + twoDigits(s);
}

bool showAtStart(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!number.match(text).hasMatch())
        return true;
    // " 1.0 " and "1e0" pass here; "0" and "2" don't.
    return text.trimmed().toDouble() == 1.0;
}

} // namespace zw::shell
