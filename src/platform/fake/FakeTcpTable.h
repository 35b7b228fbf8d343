#pragma once

#include "platform/TcpTableSource.h"

namespace zw::platform {

class FakeTcpTable : public TcpTableSource {
public:
    // What the next reads return; nullopt makes the read fail.
    std::optional<std::vector<TcpTableRow>> table = std::vector<TcpTableRow>{};
    int reads = 0;
    // What changeMark returns; nullopt: no indicator.
    std::optional<TcpChangeMark> mark;
    int markReads = 0;
    bool destroyResult = true;
    std::vector<TcpTableRow> destroyed;

    std::optional<std::vector<TcpTableRow>> readTcpTable() override {
        ++reads;
        return table;
    }
    std::optional<TcpChangeMark> changeMark() override {
        ++markReads;
        return mark;
    }
    bool destroyConnection(const TcpTableRow& row) override {
        destroyed.push_back(row);
        return destroyResult;
    }

    // What the next take of ended sockets gives (then emptied); totals stay.
    EndedSockets ended;
    bool endWatching = true;
    EndWatchStatus watchEndedSockets() override {
        return {endWatching, endWatching ? QString() : QStringLiteral("fake refuses")};
    }
    EndedSockets takeEndedSockets(std::size_t keep) override {
        EndedSockets out = ended;
        if (out.sockets.size() > keep) {
            out.dropped += out.sockets.size() - keep;
            out.sockets.resize(keep);
        }
        ended.sockets.clear();
        ended.dropped = 0;
        return out;
    }
};

} // namespace zw::platform
