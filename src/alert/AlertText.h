#pragma once

#include <QFont>
#include <QSize>
#include <QStringList>

namespace zw::alert {

// The message of an alert fitted to its label: every line whole inside the box.
struct AlertText {
    QFont font;
    QStringList lines; // as shown: elided where wider than the box
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

// Lines are the message's CR LF (or LF) separated lines, without the empty one
// after a final line break. The font's pixel size is the largest, from 9 pt at
// dpi down to 6 pt, at which all lines fit the box's height as the text is laid
// out (fallback fonts for Japanese included); a line wider than the box is elided
// at its end rather than wrapped. Lines that do not fit even at 6 pt are left
// out, and the last one shown ends in an ellipsis.
AlertText fitAlertText(const QString& message, const QFont& base, const QSize& box, qreal dpi);

} // namespace zw::alert
