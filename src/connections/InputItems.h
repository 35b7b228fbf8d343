#pragma once

#include <QByteArray>
#include <QStringList>

namespace zw::connections {

// The items of a comma-separated list file, read as the classic sequential "Input"
// reads them: items end at a comma or a line end, surrounding spaces are dropped, an
// item in double quotes is taken without them (commas and line ends included), and
// anything after its closing quote up to the next comma or line end is skipped.
// A blank line holds no item. Escapes (\x22, \x0A, \u2028, \x5C) are undone.
// Bytes are in the locale's character set.
QStringList readInputItems(const QByteArray& bytes);

// One "name,value" line as readInputItems reads it back, whatever the texts hold: quotes,
// backslashes and control characters are escaped, and a name that would not survive
// unquoted (a comma, spaces at either end) is put in quotes.
QString inputItemsLine(const QString& name, const QString& value);

} // namespace zw::connections
