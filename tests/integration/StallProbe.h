#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace zw::test {

// The UI thread's longest stall: a timer that should fire every 5 ms notes the longest gap
// between two of its firings while it runs.
class StallProbe {
public:
    StallProbe() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        timer_.start(5);
    }
    void stop() { timer_.stop(); }
    qint64 worstMs() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

} // namespace zw::test
