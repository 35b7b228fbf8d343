#pragma once

#include "platform/NetworkInterfaces.h"

#include <QString>

namespace zw::share_monitor {

class PassHost;

// The traffic figures of the monitoring tick: octets received and sent since the last tick,
// kept as decimal texts from one tick to the next.
class TrafficSampler {
public:
    // The graph never receives more than this.
    static constexpr float GraphCap = 100000.0f;

    QString RecvCounter, RecvPrev, RecvDelta;
    QString SendCounter, SendPrev, SendDelta;

    // One tick's sample: the received and sent figures to the host, the received figure
    // into the graph. The first tick after start (or after reset) only primes.
    void sample(const platform::OctetCounters& counters, PassHost& host);
    // Stopping the watch: the next tick primes again instead of showing the pause.
    void reset();

    // A difference of two counter texts, and the same as text.
    static double delta(const QString& counter, const QString& previous);
    static QString deltaText(const QString& counter, const QString& previous);
};

} // namespace zw::share_monitor
