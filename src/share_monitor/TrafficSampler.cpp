/*
 * Turns running octet counters into per-tick differences for the host. Each direction keeps its
 * own previous reading, and an empty delta text marks it as not yet primed; reset relies on that
 * and clears just those two texts. Only the received figure goes to the graph.
 */
#include "TrafficSampler.h"
#include "PassHost.h"

#include "display/TrafficFigure.h"

namespace zw::share_monitor {

double TrafficSampler::delta(const QString& counter, const QString& previous) {
    return counter.toDouble() - previous.toDouble();
}

QString TrafficSampler::deltaText(const QString& counter, const QString& previous) {
    return display::trafficFigureText(delta(counter, previous));
}

void TrafficSampler::sample(const platform::OctetCounters& counters, PassHost& host) {
    RecvCounter = QString::number(counters.received);
    if (!RecvDelta.isEmpty()) {
        // With 1000 at the last tick and 1500 now, the difference is 500. RecvPrev moves to 1500
        // only afterwards, or the result would be 0.
        const double received = delta(RecvCounter, RecvPrev);
        RecvDelta = display::trafficFigureText(received);
        host.setReceivedBytes(received);
        const float value = RecvDelta.toFloat();
        host.graphSample(value < GraphCap ? double(value) : double(GraphCap));
        RecvPrev = RecvCounter;
    } else {
        RecvPrev = RecvCounter;
        host.setReceivedBytes(0);
        // This text is not empty, so the next sample takes the difference branch.
        RecvDelta = QStringLiteral("0");
    }

    SendCounter = QString::number(counters.sent);
    if (!SendDelta.isEmpty()) {
        const double sent = delta(SendCounter, SendPrev);
        SendDelta = display::trafficFigureText(sent);
        host.setSentBytes(sent);
        SendPrev = SendCounter;
    } else {
        SendPrev = SendCounter;
        host.setSentBytes(0);
        SendDelta = QStringLiteral("0");
    }
}

void TrafficSampler::reset() {
    RecvDelta.clear();
    SendDelta.clear();
}

} // namespace zw::share_monitor
