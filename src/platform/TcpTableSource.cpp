#include "TcpTableSource.h"

namespace zw::platform {

void countRow(TcpTableCount& count, const TcpTableRow& row) {
    if (row.protocol == Protocol::Udp)
        ++count.udp;
    else if (row.state < count.states.size())
        ++count.states[row.state];
}

std::optional<TcpTableCount> TcpTableSource::readTcpTableBounded(std::size_t keepRows,
                                                                 std::chrono::milliseconds) {
    auto table = readTcpTable();
    if (!table)
        return std::nullopt;
    TcpTableCount count;
    count.total = table->size();
    for (const TcpTableRow& r : *table)
        countRow(count, r);
    if (table->size() > keepRows)
        table->resize(keepRows);
    count.rows = std::move(*table);
    return count;
}

} // namespace zw::platform
