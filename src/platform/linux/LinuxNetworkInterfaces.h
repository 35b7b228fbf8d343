#pragma once

#include "platform/NetworkInterfaces.h"

#include <QHash>
#include <QString>

namespace zw::platform {

// Interfaces from /sys/class/net, counters from their 64-bit statistics files,
// the adapter model from udev's database where udev knows it.
class LinuxNetworkInterfaces : public NetworkInterfaces {
public:
    explicit LinuxNetworkInterfaces(QString sysRoot = QStringLiteral("/sys"),
                                    QString udevDataRoot = QStringLiteral("/run/udev/data"));

    std::vector<InterfaceRow> interfaces() const override;
    std::optional<OctetCounters> counters(unsigned index) const override;

private:
    QString sysRoot_;
    QString udevDataRoot_;
    mutable QHash<unsigned, QString> nameByIndex_;
};

// The adapter model from a udev database record ("E:ID_MODEL_FROM_DATABASE=..."),
// empty when the record names none.
QString udevModel(const QByteArray& record);

} // namespace zw::platform
