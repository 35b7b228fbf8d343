#pragma once

#include <QString>
#include <QUrl>

namespace zw::shell {

// Product name and the title message boxes use when they name none.
inline const QString ProductName = QStringLiteral("Zelk_PC監視2");
// Caption of the main window, first line of the log.
inline const QString AppTitle = QStringLiteral("Zelk_PC監視2 v1.33 (C) zelkwatch developers");
inline constexpr int VersionMajor = 1;
inline constexpr int VersionMinor = 3;
inline constexpr int VersionRevision = 3;
inline constexpr int VersionBuild = 0;

// The one address of the maker's page: the user guide installed with the program.
QUrl webPageUrl();

} // namespace zw::shell
