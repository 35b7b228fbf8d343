#include "TrafficSampler.h"
#include "PassHost.h"

#include <cmath>

namespace zw::share_monitor {

QString TrafficSampler::deltaText(const QString& counter, const QString& previous) {
    const double d = counter.toDouble() - previous.toDouble();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(std::int64_t(d));
    return QString::number(d, 'g', 15);
}

void TrafficSampler::sample(const platform::OctetCounters& counters, PassHost& host) {
    RecvCounter = QString::number(counters.received);
    if (!RecvDelta.isEmpty()) {
        RecvDelta = deltaText(RecvCounter, RecvPrev);
        host.setLblSoJu(0, RecvDelta);
        const float value = RecvDelta.toFloat();
        host.graphSample(value < GraphCap ? double(value) : double(GraphCap));
        RecvPrev = RecvCounter;
    } else {
        RecvPrev = RecvCounter;
        host.setLblSoJu(0, QStringLiteral("0"));
        RecvDelta = QStringLiteral("0");
    }

    SendCounter = QString::number(counters.sent);
    if (!SendDelta.isEmpty()) {
        SendDelta = deltaText(SendCounter, SendPrev);
        host.setLblSoJu(1, SendDelta);
        SendPrev = SendCounter;
    } else {
        SendPrev = SendCounter;
        host.setLblSoJu(1, QStringLiteral("0"));
        SendDelta = QStringLiteral("0");
    }
}

void TrafficSampler::reset() {
    RecvDelta.clear();
    SendDelta.clear();
}

} // namespace zw::share_monitor
