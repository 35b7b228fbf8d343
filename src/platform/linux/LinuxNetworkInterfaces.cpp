/*
 * Lists the network interfaces from sysfs, with model names from udev's records, and reads their
 * byte counters. interfaces() also refills nameByIndex_, which counters() uses to get from an
 * index to the interface's directory. An index not yet in that map makes counters() run the
 * listing itself, so the two can be called in either order.
 */
#include "LinuxNetworkInterfaces.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace zw::platform {
namespace {

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.read(64 * 1024);
}

// An unreadable file and one that is not a plain decimal number both give nullopt, so neither
// passes for a count of 0.
std::optional<std::uint64_t> readNumber(const QString& path) {
    auto bytes = readSmallFile(path);
    if (!bytes)
        return std::nullopt;
    bool ok = false;
    const auto value = bytes->trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// Prefers the hardware database's name over the one the device reports. 25 and 11 are the lengths
// of the two prefixes; the "=" in the second keeps longer keys such as ID_MODEL_ID from matching.
QString udevModel(const QByteArray& record) {
    QString fromDatabase, fromDevice;
    for (const QByteArray& line : record.split('\n')) {
        if (line.startsWith("E:ID_MODEL_FROM_DATABASE="))
            fromDatabase = QString::fromUtf8(line.mid(25)).trimmed();
        else if (line.startsWith("E:ID_MODEL="))
            fromDevice = QString::fromUtf8(line.mid(11)).trimmed();
    }
    return fromDatabase.isEmpty() ? fromDevice : fromDatabase;
}

LinuxNetworkInterfaces::LinuxNetworkInterfaces(QString sysRoot, QString udevDataRoot)
    : sysRoot_(std::move(sysRoot)), udevDataRoot_(std::move(udevDataRoot)) {}

std::vector<InterfaceRow> LinuxNetworkInterfaces::interfaces() const {
    std::vector<InterfaceRow> rows;
    const QDir net(sysRoot_ + QStringLiteral("/class/net"));
    const auto names = net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        // An interface may vanish between the listing and this read; it is then left out.
        const auto index = readNumber(net.filePath(name + QStringLiteral("/ifindex")));
        if (!index)
            continue;
        InterfaceRow row;
        row.index = unsigned(*index);
        row.name = name;
        row.description = name;
        // The record is named after the index, as in "n2" for index 2. Without a record or model
        // the description stays the bare name.
        if (auto record = readSmallFile(udevDataRoot_ + QStringLiteral("/n%1").arg(row.index))) {
            const QString model = udevModel(*record);
            if (!model.isEmpty())
                row.description += QStringLiteral(" (%1)").arg(model);
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const InterfaceRow& a, const InterfaceRow& b) { return a.index < b.index; });
    // Rebuilt from scratch, so names of removed interfaces do not linger.
    nameByIndex_.clear();
    for (const auto& row : rows)
        nameByIndex_.insert(row.index, row.name);
    return rows;
}

std::optional<OctetCounters> LinuxNetworkInterfaces::counters(unsigned index) const {
    // A known index skips the directory listing; an unknown one costs a full listing on each call
    // until it appears.
    if (!nameByIndex_.contains(index))
        interfaces();
    const QString name = nameByIndex_.value(index);
    if (name.isEmpty())
        return std::nullopt;
    const QString stats =
        sysRoot_ + QStringLiteral("/class/net/") + name + QStringLiteral("/statistics/");
    const auto rx = readNumber(stats + QStringLiteral("rx_bytes"));
    const auto tx = readNumber(stats + QStringLiteral("tx_bytes"));
    // Both counters must be readable; an interface that has gone since the last listing ends here.
    if (!rx || !tx)
        return std::nullopt;
    return OctetCounters{*rx, *tx};
}

} // namespace zw::platform
