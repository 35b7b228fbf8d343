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
};

} // namespace zw::platform
