/*
 * Answers link-layer address queries from a map that a test fills, and logs each query for the
 * test to check. Both the map and the log sit behind one mutex, and queries() returns a copy, so a
 * test can read it while a worker goes on asking.
 */
#pragma once

#include "platform/NeighbourTable.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <vector>

namespace zw::platform {

// A neighbour table of its own: addresses and the link-layer bytes they answer with.
class FakeNeighbourTable : public NeighbourTable {
public:
    struct Query {
        IPv4Bytes address;
        int waitMs = 0;
        bool operator==(const Query&) const = default;
    };

    void set(IPv4Bytes address, QByteArray linkAddress) {
        QMutexLocker l(&mutex_);
        table_[address] = std::move(linkAddress);
    }
    std::vector<Query> queries() const {
        QMutexLocker l(&mutex_);
        return queries_;
    }

    QByteArray hardwareAddress(const IPv4Bytes& address, int waitMs) override {
        QMutexLocker l(&mutex_);
        // Logged before the search, so unknown addresses appear too; waitMs is recorded but causes
        // no wait.
        queries_.push_back({address, waitMs});
        const auto it = table_.find(address);
        return it == table_.end() ? QByteArray() : it->second;
    }

private:
    mutable QMutex mutex_;
    std::map<IPv4Bytes, QByteArray> table_;
    std::vector<Query> queries_;
};

} // namespace zw::platform
