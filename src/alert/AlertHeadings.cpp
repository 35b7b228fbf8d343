/*
 * Splits an alert's text at CR LF, compares every second line with a fixed table of headings, and
 * joins the lines again with the matches translated.
 */
#include "AlertHeadings.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>

namespace zw::alert {
namespace {

// QT_TRANSLATE_NOOP only marks the strings for translation, so the table holds them as written
// here.
const std::array Headings = {
    QT_TRANSLATE_NOOP("zw::alert::AlertHeadings", "[マシン名]"),
    QT_TRANSLATE_NOOP("zw::alert::AlertHeadings", "[ユーザ名]"),
    QT_TRANSLATE_NOOP("zw::alert::AlertHeadings", "[アプリケーション]"),
};

} // namespace

QString withShownHeadings(const QString& alertText) {
    const QString crlf = QStringLiteral("\r\n");
    // Empty parts are kept, as dropping one would shift the headings off the even positions.
    QStringList lines = alertText.split(crlf);
    // Headings stand on the even lines, each followed by its value.
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        for (const char* heading : Headings) {
            if (lines[i] == QString::fromUtf8(heading)) {
                lines[i] = QCoreApplication::translate("zw::alert::AlertHeadings", heading);
                break;
            }
        }
    }
    return lines.join(crlf);
}

} // namespace zw::alert
