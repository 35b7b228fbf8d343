/*
 * Takes a bounded copy of the interface table, writes its rows as numbered captions and reads a
 * row number back from such a caption.
 */
#include "InterfaceList.h"

#include <QStringList>

namespace zw::display {

// The row counter of the original build is 8-bit.
constexpr std::size_t MaxRows = 256;

InterfaceList InterfaceList::read(const platform::NetworkInterfaces& source) {
    InterfaceList list;
    list.rows = source.interfaces();
    // Rows are dropped from the end, so the ones kept, 0 to 255, keep their index.
    if (list.rows.size() > MaxRows)
        list.rows.resize(MaxRows);
    return list;
}

QString InterfaceList::entryText(std::size_t i, const platform::InterfaceRow& row) {
    return QString::number(i) + QStringLiteral(": ") + row.description;
}

QStringList InterfaceList::entryTexts() const {
    QStringList out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << entryText(i, rows[i]);
    return out;
}

std::optional<QString> InterfaceList::lastEntryText() const {
    // On an empty list size() - 1 would wrap around and back() would be undefined.
    if (rows.empty())
        return std::nullopt;
    return entryText(rows.size() - 1, rows.back());
}

std::optional<std::size_t> rowFromLabel(const QString& caption) {
    if (caption.isEmpty())
        return std::nullopt;
    const QChar c = caption.at(0);
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        return std::nullopt;
    // "3: eth0" gives '3' - '0' = 3; the result is always 0 to 9 and is not checked against the
    // row count.
    return std::size_t(c.unicode() - u'0');
}

} // namespace zw::display
