/*
 * Takes one reading of the connection table, joins owners and programs to it, passes the items
 * through the list model and writes them as log lines.
 */
#include "ConnectionsPrint.h"
#include "ApplicationLog.h"
#include "ConnectionListModel.h"
#include "ConnectionMonitor.h"

namespace zw::connections {

int printConnections(const platform::Platform& platform, QTextStream& out, QTextStream& err,
                     const QDateTime& now) {
    // A missing source gives 1 without a message; a failed read below also writes to err.
    if (!platform.tcpTable || !platform.socketOwners || !platform.processes)
        return 1;
    const auto table = platform.tcpTable->readTcpTable();
    if (!table) {
        err << "The connection table cannot be read." << Qt::endl;
        return 1;
    }
    ConnectionSnapshot s =
        gatherConnections(*table, *platform.socketOwners, *platform.processes, nullptr, true);
    // The list's order: by program name.
    ConnectionListModel model;
    // The items are moved into the model, so the loop below has to take them from there.
    model.setItems(std::move(s.items));
    const QString stamp = applicationLogStamp(now);
    for (const ConnectionItem& item : model.items())
        out << applicationLogLine(stamp, itemColumns(item)) << '\n';
    out.flush();
    return 0;
}

} // namespace zw::connections
