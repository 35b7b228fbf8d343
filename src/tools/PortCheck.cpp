#include "PortCheck.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace zw::tools {

QString PortCheck::progressText(int port) {
    return QCoreApplication::translate("zw::tools::PortCheck", "ﾎﾟｰﾄﾁｪｯｸ中です。") +
           QString::number(port);
}

QString PortCheck::doneText(double seconds) {
    return QCoreApplication::translate("zw::tools::PortCheck", "完了しました。%1 秒")
        .arg(secondsText(seconds));
}

bool PortCheck::inUse(platform::PortProbe& probe, std::uint16_t port,
                      std::optional<std::optional<std::vector<std::uint16_t>>>& listeners) {
    switch (probe.tryListen(port)) {
    case platform::ListenResult::Free:
        return false;
    case platform::ListenResult::InUse:
        return true;
    case platform::ListenResult::NotAllowed:
        break;
    }
    if (!listeners)
        listeners = probe.listeningPorts();
    // Without the table nothing is known about the port; it is not reported.
    if (!*listeners)
        return false;
    return std::binary_search((*listeners)->begin(), (*listeners)->end(), port);
}

void PortCheck::run(QPromise<std::uint16_t>& promise, platform::PortProbe& probe,
                    std::uint16_t first, std::uint16_t last) {
    promise.setProgressRange(first, last);
    std::optional<std::optional<std::vector<std::uint16_t>>> listeners;
    for (int port = first; port <= last; ++port) {
        if (promise.isCanceled())
            return;
        promise.setProgressValue(port);
        if (inUse(probe, std::uint16_t(port), listeners))
            promise.addResult(std::uint16_t(port));
    }
}

double PortCheck::elapsedSeconds(double startSinceMidnight, double endSinceMidnight) {
    const double t0 = std::round(startSinceMidnight);
    return std::round(std::fabs(t0 - endSinceMidnight) * 100.0) / 100.0;
}

double PortCheck::elapsedSeconds(const QDateTime& start, const QDateTime& end) {
    const auto sinceMidnight = [](const QTime& t) { return t.msecsSinceStartOfDay() / 1000.0; };
    const double days = double(start.date().daysTo(end.date()));
    return elapsedSeconds(sinceMidnight(start.time()), days * 86400.0 + sinceMidnight(end.time()));
}

QString PortCheck::secondsText(double seconds) {
    QString text = QString::number(seconds, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace zw::tools
