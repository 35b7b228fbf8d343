/*
 * Picks a few keys out of the main group of a .desktop file, line by line. Each value first loses
 * its general string escapes; Exec then goes through a second pass that applies the quoting rules
 * and picks the program word. The order matters, because a backslash inside quotes can be escaped
 * at both levels. Lines that do not parse are skipped, and a field whose key is absent keeps its
 * default.
 */
#include "DesktopEntry.h"

#include <QStringList>

namespace zw::platform {
namespace {

// Splits an Exec value into words: double quotes group, a backslash escapes the next
// character inside them; field codes such as %f stay words of their own.
QStringList execWords(const QString& exec) {
    QStringList words;
    QString cur;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                cur += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Set by the quote itself, so a pair of quotes with nothing inside gives an empty word
            // instead of none.
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << cur;
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it; a quote left open ends here too, keeping what
    // was read.
    if (inWord)
        words << cur;
    return words;
}

// The general escapes of string values (\s \n \t \r \\); any other backslash pair is
// left for the Exec quoting rules.
QString unescapeValue(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c != QLatin1Char('\\') || i + 1 == v.size()) {
            out += c;
            continue;
        }
        switch (v.at(++i).unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Both characters stay, so an escaped double quote reaches execWords still escaped.
            out += c;
            out += v.at(i);
        }
    }
    return out;
}

} // namespace

QString execProgram(const QString& exec) {
    const QStringList words = execWords(exec);
    qsizetype i = 0;
    if (i < words.size() &&
        (words[i] == QLatin1String("env") || words[i] == QLatin1String("/usr/bin/env"))) {
        ++i;
        // For "env -i LANG=C /usr/bin/app %U" this stops at /usr/bin/app; a bare "env" leaves no
        // word, and the result is empty.
        while (i < words.size() &&
               (words[i].contains(QLatin1Char('=')) || words[i].startsWith(QLatin1Char('-'))))
            ++i;
    }
    return i < words.size() ? words[i] : QString();
}

DesktopEntry parseDesktopEntry(const QByteArray& bytes) {
    DesktopEntry e;
    bool inMain = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips a line without an equals sign (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Trimmed before unescaping, so a space written as \s at either end survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        // Keys must match whole, so a translated Icon[de] is ignored; a repeated key overwrites
        // the earlier value.
        if (key == QLatin1String("Exec"))
            e.program = execProgram(value);
        else if (key == QLatin1String("TryExec"))
            e.tryExec = value;
        else if (key == QLatin1String("Icon"))
            e.icon = value;
        else if (key == QLatin1String("Type"))
            e.application = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden"))
            e.hidden = value == QLatin1String("true");
    }
    return e;
}

} // namespace zw::platform
