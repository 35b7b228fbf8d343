/*
 * Fits a message into a box by trial: each pixel size, from the largest down, elides the lines to
 * the width and measures their height. When no size is small enough, lines are dropped from the
 * end at the smallest one.
 */
#include "AlertText.h"

#include <QFontMetrics>
#include <QRect>

namespace zw::alert {
namespace {

QStringList messageLines(const QString& message) {
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one empty line is dropped, and an empty message keeps its single line, so the list is
    // never empty.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList elided(const QStringList& lines, const QFontMetrics& fm, int width) {
    QStringList out;
    out.reserve(lines.size());
    for (const QString& l : lines)
        out << fm.elidedText(l, Qt::ElideRight, width);
    return out;
}

// The height the label needs for lines, laid out as QLabel draws plain text.
int heightOf(const QStringList& lines, const QFontMetrics& fm, int width) {
    // The great height leaves room for tall text, and without a wrap flag lines break only at the
    // line feeds.
    const QRect r = fm.boundingRect(QRect(0, 0, width, 100000), Qt::AlignLeft | Qt::AlignTop,
                                    lines.join(QLatin1Char('\n')));
    return r.height();
}

} // namespace

AlertText fitAlertText(const QString& message, const QFont& base, const QSize& box, qreal dpi) {
    const QStringList lines = messageLines(message);
    // At 96 dpi the sizes run from 12 down to 8 pixels; qMax keeps them above 0, as setPixelSize()
    // needs.
    const int largest = qMax(1, qRound(9 * dpi / 72));
    const int smallest = qMax(1, qRound(6 * dpi / 72));
    AlertText fit;
    fit.font = base;
    for (int px = largest; px >= smallest; --px) {
        fit.font.setPixelSize(px);
        const QFontMetrics fm(fit.font);
        fit.lines = elided(lines, fm, box.width());
        if (heightOf(fit.lines, fm, box.width()) <= box.height())
            return fit;
    }
    // Even the smallest size is too tall: keep the lines that fit and mark the cut.
    const QFontMetrics fm(fit.font);
    // The first line stays even when it alone is too tall.
    while (fit.lines.size() > 1 && heightOf(fit.lines, fm, box.width()) > box.height())
        fit.lines.removeLast();
    // The cut starts from the message's own line, not the elided one, so a wide line does not get
    // two ellipses.
    if (fit.lines.size() < lines.size())
        fit.lines.last() = fm.elidedText(lines.at(fit.lines.size() - 1) + QChar(0x2026),
                                         Qt::ElideRight, box.width());
    return fit;
}

} // namespace zw::alert
