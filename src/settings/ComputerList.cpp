/*
 * Loads and saves the fixed array of slots as a text file of quoted items. Reading decodes the
 * bytes, splits them into at most 21 items and fills the slots from the front; writing puts out
 * every slot, even an empty one, so positions survive the round trip. Both creating and replacing
 * go through QSaveFile, so the target changes only when commit succeeds.
 */
#include "ComputerList.h"

#include "platform/FieldText.h"
#include "platform/LocaleText.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace zw::settings {
namespace {

// A list file is 21 short lines; nothing beyond this is ever read.
constexpr qint64 MaxReadBytes = 4 * 1024 * 1024;

bool isLineEnd(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

QStringList parseListItems(const QString& text, int maxItems) {
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && items.size() < maxItems) {
        // Skip blanks and empty lines before an item.
        while (i < n &&
               (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') || isLineEnd(text[i])))
            ++i;
        // Blanks or line ends after the last item do not make another, empty one.
        if (i >= n)
            break;
        QString item;
        if (text[i] == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the item runs to the end of the text, across commas and line
            // ends.
            const qsizetype end = close < 0 ? n : close;
            item = text.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            // Anything after the closing quote up to the separator is not part of the item.
            while (i < n && text[i] != QLatin1Char(',') && !isLineEnd(text[i]))
                ++i;
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != QLatin1Char(',') && !isLineEnd(text[i]))
                ++i;
            // Blanks before the separator stay in an unquoted item.
            item = text.mid(start, i - start);
        }
        // Escapes are undone only after the split, so an escaped quote cannot end its item early.
        items << platform::unescapeFieldText(item);
        // Just one separator is consumed here, so "a,,b" gives "a", an empty item and "b", while
        // "a," gives only "a".
        if (i < n && text[i] == QLatin1Char(','))
            ++i;
        else if (i < n && text[i] == QLatin1Char('\r'))
            i += (i + 1 < n && text[i + 1] == QLatin1Char('\n')) ? 2 : 1;
        else if (i < n)
            ++i;
    }
    return items;
}

bool ReadComputerList(const QString& path, ComputerList& list, int* itemsRead) {
    if (itemsRead)
        *itemsRead = 0;
    if (!QFile::exists(path)) {
        QSaveFile created(path);
        if (!created.open(QIODevice::WriteOnly))
            return false;
        created.write("\"NG\"\r\n");
        // The write result needs no check of its own: commit fails if an earlier write did.
        if (!created.commit())
            return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // read(n) would allocate all n bytes first: ask for no more than the file holds.
    const qint64 want = f.size() > 0 ? std::min(MaxReadBytes, f.size()) : MaxReadBytes;
    // The limit of 21 matches the array's size and keeps the index below in bounds.
    const auto items = parseListItems(platform::fromLocaleBytes(f.read(want)), 21);
    for (qsizetype k = 0; k < items.size(); ++k)
        list[size_t(k)] = items[k];
    if (itemsRead)
        *itemsRead = int(items.size());
    return true;
}

bool WriteComputerList(const QString& path, const ComputerList& list) {
    QString text;
    for (const QString& slot : list) {
        text += QLatin1Char('"') + platform::escapeFieldText(slot) + QStringLiteral("\"\r\n");
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(platform::toLocaleBytes(text));
    return f.commit();
}

} // namespace zw::settings
