#pragma once

#include "ConnectionListModel.h"
#include "TcpConnectionRow.h"

#include <QVector>

namespace zw::connections {

// How the lines shown become the lines of a rebuild: which shown line each new one
// continues, found by the connection's key.
struct ListMerge {
    // For each shown line (by row), the index of the incoming line of the same connection;
    // -1 when its connection is gone.
    QVector<int> match;
    // Incoming lines of connections not shown yet, ascending.
    QVector<int> added;
    // For each shown line that stays: whether its incoming line shows differently.
    QVector<bool> changed;
    // The model's revision the shown lines were taken at; a plan made off the UI thread is
    // used only while the model is still at it.
    quint64 revision = 0;
};

// Lines with equal keys (an all-zero empty slot can repeat) pair up in their order.
ListMerge planListMerge(const QVector<ConnectionItem>& shown,
                        const QVector<ConnectionItem>& incoming);

// The key of a row of TcpConnections.
ConnectionKey connectionKey(const TcpConnectionRow& row);
// A TCP connection on its way to closed: FIN_WAIT1, FIN_WAIT2, CLOSE_WAIT, CLOSING,
// LAST_ACK, TIME_WAIT or CLOSED. A UDP row never is.
bool isClosing(const TcpConnectionRow& row);

// Whether two lines of one connection show the same: every column and the icon.
bool sameShown(const ConnectionItem& a, const ConnectionItem& b);

} // namespace zw::connections
