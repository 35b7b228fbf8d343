/*
 * Splits the text at CR LF, drops the empty parts and joins the rest with spaces.
 */
#include "AlertLine.h"

#include <QStringList>

namespace zw::alert {

QString alertAsLine(const QString& alertText) {
    return alertText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace zw::alert
