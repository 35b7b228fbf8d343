#pragma once

#include <QByteArray>
#include <QString>

namespace zw::platform {

// What the program icon lookup needs of a .desktop file's [Desktop Entry] group.
struct DesktopEntry {
    QString program; // the program that Exec runs (its first word, past "env VAR=...")
    QString tryExec;
    QString icon;
    bool application = false; // Type=Application
    bool hidden = false;      // Hidden=true: the entry is deleted
};

DesktopEntry parseDesktopEntry(const QByteArray& bytes);

// The program of an Exec value: the first word, with the desktop entry quoting rules.
QString execProgram(const QString& exec);

} // namespace zw::platform
