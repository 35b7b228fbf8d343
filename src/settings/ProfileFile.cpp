#include "ProfileFile.h"

#include "platform/LocaleText.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace zw::settings::ProfileFile {
namespace {

// Files bigger than this are not settings files; reading stops there.
constexpr qint64 MaxReadBytes = 16 * 1024 * 1024;

QStringList readLines(const QString& path, qint64 limit, bool* ok = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    // read(limit) would allocate the whole bound first: ask for no more than the file holds.
    const qint64 want = limit > 0 && f.size() > 0 ? std::min(limit, f.size()) : limit;
    const QString text = platform::fromLocaleBytes((want > 0 ? f.read(want) : f.readAll()));
    // CR LF, LF and a lone CR all end a line, as the profile functions take them; a CR
    // kept inside a value could not be written back (the writer turns it into a space).
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = unified.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// "[name]" with the name compared case-insensitively, as the profile functions do.
bool isSectionHeader(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const auto close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = t.mid(1, close - 1).trimmed();
    return true;
}

} // namespace

QStringList readSection(const QString& path, const QString& section, int maxChars) {
    QStringList out;
    bool inSection = false;
    int used = 0;
    for (const QString& raw : readLines(path, MaxReadBytes)) {
        QString name;
        if (isSectionHeader(raw, &name)) {
            if (inSection)
                break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // Each entry takes its length plus a NUL in the fixed buffer; the rest is cut.
        if (used + line.size() + 1 >= maxChars) {
            const int room = maxChars - used - 2;
            if (room > 0)
                out << line.left(room);
            break;
        }
        out << line;
        used += int(line.size()) + 1;
    }
    return out;
}

bool writeSection(const QString& path, const QString& section, const QList<ProfileEntry>& entries) {
    bool existed = false;
    const QStringList old = readLines(path, 0, &existed);
    if (!existed && QFile::exists(path))
        return false; // there but unreadable: do not replace what we cannot keep

    QStringList body;
    body << QStringLiteral("[%1]").arg(section);
    for (const auto& e : entries) {
        // A line break in a value would split its entry in two when read back.
        QString value = e.value;
        value.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        body << e.key + QLatin1Char('=') + value;
    }

    QStringList out;
    bool written = false;
    bool skipping = false;
    for (const QString& line : old) {
        QString name;
        if (isSectionHeader(line, &name)) {
            skipping = name.compare(section, Qt::CaseInsensitive) == 0;
            if (skipping && !written) {
                out << body;
                written = true;
            }
            if (skipping)
                continue;
        }
        if (!skipping)
            out << line;
    }
    if (!written)
        out << body;

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(platform::toLocaleBytes(out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    return f.commit();
}

} // namespace zw::settings::ProfileFile
