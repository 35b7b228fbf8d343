#pragma once

#include <QString>

#include <optional>

namespace zw::test {

// The first folder on the way to path (path itself included) that users other than its
// owner may not enter, such as a home folder of mode 0700 above a build or a temporary
// folder; nullopt when every user may reach path.
std::optional<QString> closedToOthers(const QString& path);

// Why the temporary folder cannot hold what servers running as other users must reach
// (a share, a configuration, a data folder); nullopt when it can.
std::optional<QString> temporaryFolderClosedToOthers();

} // namespace zw::test
