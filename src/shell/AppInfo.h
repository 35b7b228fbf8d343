#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>

namespace zw::shell {

// The product's own name, as the command line's help gives it.
inline const QString ProductName = QStringLiteral("Zelk_PC監視2");
// First line of the log; the main window's caption is it with the name the windows show.
inline const QString AppTitle = QStringLiteral("Zelk_PC監視2 v1.33 (C) zelkwatch developers");
// The product's name and title in the windows' language; ProductName and AppTitle stay
// as they are in the log, on the command line and in other programs' eyes.
inline QString shownProductName() {
    return QCoreApplication::translate("zw::shell::AppInfo", "Zelk_PC監視2");
}
inline QString shownAppTitle() {
    return QString(AppTitle).replace(ProductName, shownProductName());
}
inline constexpr int VersionMajor = 1;
inline constexpr int VersionMinor = 3;
inline constexpr int VersionRevision = 3;
inline constexpr int VersionBuild = 0;

// The one address of the maker's page: the user guide installed with the program.
QUrl webPageUrl();

} // namespace zw::shell
