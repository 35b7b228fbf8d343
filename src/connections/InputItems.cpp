#include "InputItems.h"

#include "platform/FieldText.h"
#include "platform/LocaleText.h"

namespace zw::connections {
namespace {

bool isLineEnd(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QStringList readInputItems(const QByteArray& bytes) {
    const QString text = platform::fromLocaleBytes(bytes);
    const qsizetype n = text.size();
    QStringList items;
    qsizetype i = 0;
    // Consumes the delimiter at i (comma, CR LF, CR or LF); true when one was there.
    auto delimiter = [&] {
        if (i >= n)
            return false;
        if (text.at(i) == QLatin1Char(',')) {
            ++i;
            return true;
        }
        if (text.at(i) == QLatin1Char('\r')) {
            ++i;
            if (i < n && text.at(i) == QLatin1Char('\n'))
                ++i;
            return true;
        }
        if (text.at(i) == QLatin1Char('\n')) {
            ++i;
            return true;
        }
        return false;
    };
    bool lineStart = true;
    while (i < n) {
        while (i < n && isBlank(text.at(i)))
            ++i;
        if (i >= n)
            break;
        // A blank line holds no item; taking it for one would put every later name
        // in the place of a value.
        if (lineStart && isLineEnd(text.at(i))) {
            delimiter();
            continue;
        }
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            item = text.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            while (i < n && text.at(i) != QLatin1Char(',') && !isLineEnd(text.at(i)))
                ++i;
        } else {
            const qsizetype start = i;
            while (i < n && text.at(i) != QLatin1Char(',') && !isLineEnd(text.at(i)))
                ++i;
            qsizetype end = i;
            while (end > start && isBlank(text.at(end - 1)))
                --end;
            item = text.mid(start, end - start);
        }
        items << platform::unescapeFieldText(item);
        lineStart = i < n && isLineEnd(text.at(i));
        delimiter();
    }
    return items;
}

QString inputItemsLine(const QString& rawName, const QString& rawValue) {
    // Quotes, line ends and control characters are stored escaped, so a name from outside
    // reads back whole and can never end its item or its line early.
    const QString name = platform::escapeFieldText(rawName);
    const QString value = platform::escapeFieldText(rawValue);
    const bool needsQuotes = name.contains(QLatin1Char(',')) || name.contains(QLatin1Char('\r')) ||
                             name.contains(QLatin1Char('\n')) ||
                             (!name.isEmpty() && (name.front() == QLatin1Char('"') ||
                                                  isBlank(name.front()) || isBlank(name.back())));
    if (!needsQuotes)
        return name + QLatin1Char(',') + value;
    return QLatin1Char('"') + name + QStringLiteral("\",") + value;
}

} // namespace zw::connections
