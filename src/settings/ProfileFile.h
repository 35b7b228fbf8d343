#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zw::settings {

struct ProfileEntry {
    QString key;
    QString value;
};

// The classic private-profile text format: "[section]" lines, then "key=value" lines,
// in the locale's character set with CR LF line ends.
namespace ProfileFile {

// The non-empty lines of a section (comments excluded), in file order, with the total
// text cut to maxChars as a fixed buffer would. Empty when the file or section is missing.
QStringList readSection(const QString& path, const QString& section, int maxChars);

// Replaces one section with the given entries, keeping every other line of the file.
// The file is replaced atomically. Returns false when it cannot be written.
bool writeSection(const QString& path, const QString& section, const QList<ProfileEntry>& entries);

} // namespace ProfileFile
} // namespace zw::settings
