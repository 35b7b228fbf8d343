/*
 * Answers name lookups from tables that a test fills, without touching a network. The add methods
 * write the tables and the lookup methods read them under one mutex, so a worker may resolve while
 * the test thread adds entries. Adding a key again replaces its earlier value, and a key with no
 * entry gives nullopt.
 */
#pragma once

#include "platform/NameResolver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <atomic>
#include <map>

namespace zw::platform {

// A resolver with a table of its own: names to addresses and addresses to host names.
class FakeNameResolver : public NameResolver {
public:
    void addForward(const QString& name, IPv4Bytes address) {
        QMutexLocker l(&mutex_);
        forward_[name] = address;
    }
    void addReverse(IPv4Bytes address, const QString& host) {
        QMutexLocker l(&mutex_);
        reverse_[address] = host;
    }
    void addReverse6(const NetAddress& address, const QString& host) {
        QMutexLocker l(&mutex_);
        reverse6_[address] = host;
    }
    int lookups() const { return lookups_; }

    std::optional<IPv4Bytes> firstIPv4(const QString& name) const override {
        // Counted before the search, so a lookup that finds nothing counts too.
        ++lookups_;
        QMutexLocker l(&mutex_);
        // Like the real resolver, a dotted address stands for itself.
        if (auto dotted = parseDotted(name))
            return dotted;
        const auto it = forward_.find(name);
        return it == forward_.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<QString> hostOf(const IPv4Bytes& address) const override {
        ++lookups_;
        QMutexLocker l(&mutex_);
        const auto it = reverse_.find(address);
        return it == reverse_.end() ? std::nullopt : std::optional(it->second);
    }

    std::optional<QString> hostOfIPv6(const NetAddress& address) const override {
        ++lookups_;
        QMutexLocker l(&mutex_);
        const auto it = reverse6_.find(address);
        return it == reverse6_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    static std::optional<IPv4Bytes> parseDotted(const QString& text) {
        const auto parts = text.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return std::nullopt;
        IPv4Bytes b{};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const uint v = parts[i].toUInt(&ok);
            // split keeps empty parts, so "1..2.3" passes the count of four and is stopped here,
            // where the empty part fails to convert.
            if (!ok || v > 255)
                return std::nullopt;
            b[size_t(i)] = std::uint8_t(v);
        }
        return b;
    }

    mutable QMutex mutex_;
    // Atomic because lookups() reads it without the mutex, mutable because the const lookups raise
    // it.
    mutable std::atomic<int> lookups_{0};
    std::map<QString, IPv4Bytes> forward_;
    std::map<IPv4Bytes, QString> reverse_;
    std::map<NetAddress, QString> reverse6_;
};

} // namespace zw::platform
