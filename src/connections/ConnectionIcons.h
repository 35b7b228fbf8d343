#pragma once

#include "ConnectionListModel.h"

#include <QHash>
#include <QIcon>

namespace zw::connections {

// The small icons of the connection list: the desktop entry's icon of the program,
// else a generic program icon; PicQuestion for a program that is not known.
class ConnectionIcons {
public:
    ConnectionIcons();

    QIcon icon(const ConnectionItem& item);

    // Gives the model its icons.
    static void install(ConnectionListModel& model);

    QIcon PicQuestion;
    QIcon genericProgram;

private:
    QHash<QString, QIcon> byName_;
};

} // namespace zw::connections
