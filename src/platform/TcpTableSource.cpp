#include "TcpTableSource.h"

namespace zw::platform {

std::optional<TcpTableCount> TcpTableSource::readTcpTableBounded(std::size_t keepRows,
                                                                 std::chrono::milliseconds) {
    auto table = readTcpTable();
    if (!table)
        return std::nullopt;
    TcpTableCount count;
    count.total = table->size();
    for (const TcpTableRow& r : *table)
        if (r.state < count.states.size())
            ++count.states[r.state];
    if (table->size() > keepRows)
        table->resize(keepRows);
    count.rows = std::move(*table);
    return count;
}

} // namespace zw::platform
