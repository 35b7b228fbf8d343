/*
 * Cuts a table to a bounded number of rows while counting all of them. The bounded read fetches
 * the whole table and feeds each row to a keeper, which updates the counts and decides by rank
 * whether the row is stored, replaces another or is only counted. The keeper writes into the
 * caller's count by reference, so that object must outlive it.
 */
#include "TcpTableSource.h"

namespace zw::platform {

void countRow(TcpTableCount& count, const TcpTableRow& row) {
    if (row.protocol == Protocol::Udp)
        ++count.udp;
    else if (row.state < count.states.size())
        ++count.states[row.state];
}

KeepRank keepRank(const TcpTableRow& row) {
    // Tested before the protocol, so a listening UDP socket ranks as Listening, not Live.
    if (row.state == TcpState::Listening)
        return KeepRank::Listening;
    if (row.protocol == Protocol::Udp)
        return KeepRank::Live;
    switch (row.state) {
    case TcpState::TimeWait:
        return KeepRank::TimeWait;
    case TcpState::Closed:
    case TcpState::FinWait1:
    case TcpState::FinWait2:
    case TcpState::CloseWait:
    case TcpState::Closing:
    case TcpState::LastAck:
        return KeepRank::Closing;
    default:
        return KeepRank::Live;
    }
}

TableRowKeeper::TableRowKeeper(TcpTableCount& count, std::size_t keep)
    : count_(count), keep_(keep) {
    // Rows already present are indexed by rank so that they can be replaced later; their counts
    // are left as they are.
    for (std::size_t i = 0; i < count_.rows.size(); ++i)
        kept_[std::size_t(keepRank(count_.rows[i]))].push_back(i);
}

void TableRowKeeper::add(const TcpTableRow& row) {
    ++count_.total;
    countRow(count_, row);
    const auto rank = std::size_t(keepRank(row));
    if (count_.rows.size() < keep_) {
        kept_[rank].push_back(count_.rows.size());
        count_.rows.push_back(row);
        return;
    }
    // Full: the lowest kept rank below this row's gives up one of its rows.
    for (std::size_t lower = KeepRanks - 1; lower > rank; --lower) {
        if (kept_[lower].empty())
            continue;
        // With keep 2 and a Live and a TimeWait row held, a Listening row overwrites place 1,
        // which moves from kept_[3] to kept_[1]; a further TimeWait row is only counted.
        const std::size_t at = kept_[lower].back();
        kept_[lower].pop_back();
        count_.rows[at] = row;
        kept_[rank].push_back(at);
        return;
    }
}

std::optional<TcpTableCount> TcpTableSource::readTcpTableBounded(std::size_t keepRows,
                                                                 std::chrono::milliseconds) {
    auto table = readTcpTable();
    if (!table)
        return std::nullopt;
    TcpTableCount count;
    TableRowKeeper keeper(count, keepRows);
    for (const TcpTableRow& r : *table)
        keeper.add(r);
    return count;
}

} // namespace zw::platform
