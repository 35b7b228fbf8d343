/*
 * Probes a range of local TCP ports one after another and reports those in use, together with the
 * texts and timings shown around the check. range turns the two text fields into bounds, run calls
 * inUse for each port between them, and elapsedSeconds and doneText describe the finished run. The
 * listener table is fetched and sorted once in run, because both inUse and the listening mark
 * search it by halving.
 */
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

QString PortCheck::listCaption() {
    return QCoreApplication::translate("zw::tools::PortCheck",
                                       "使用中のTCPポート（「待受」は接続を待ち受けているもの）");
}

QString PortCheck::portLine(const PortUse& use) {
    if (!use.listening)
        return QString::number(use.port);
    return QString::number(use.port) + QLatin1Char(' ') +
           QCoreApplication::translate("zw::tools::PortCheck", "待受");
}

std::optional<std::pair<std::uint16_t, std::uint16_t>>
PortCheck::range(const QString& first, const QString& last, QString* why) {
    bool okFirst = false, okLast = false;
    // The numbers stay uint until they are checked: 65536 is refused here, whereas narrowed first
    // it would become 0. Empty or non-numeric text clears the ok flag.
    const uint from = first.trimmed().toUInt(&okFirst);
    const uint to = last.trimmed().toUInt(&okLast);
    const auto valid = [](bool ok, uint port) { return ok && port >= First && port <= Last; };
    if (!valid(okFirst, from) || !valid(okLast, to) || from > to) {
        if (why)
            *why = QCoreApplication::translate(
                       "zw::tools::PortCheck",
                       "範囲が正しくありません（%1～%2の番号で、始めが終わり以下）")
                       .arg(First)
                       .arg(Last);
        return std::nullopt;
    }
    return std::pair{std::uint16_t(from), std::uint16_t(to)};
}

bool PortCheck::inUse(platform::PortProbe& probe, std::uint16_t port,
                      const std::optional<std::vector<std::uint16_t>>& listeners) {
    switch (probe.tryListen(port)) {
    case platform::ListenResult::Free:
        return false;
    case platform::ListenResult::InUse:
        return true;
    case platform::ListenResult::NotAllowed:
        break;
    }
    // Without the table nothing is known about the port; it is not reported.
    if (!listeners)
        return false;
    // Needs listeners in ascending order; run sorts the table before its first call.
    return std::binary_search(listeners->begin(), listeners->end(), port);
}

void PortCheck::run(QPromise<PortUse>& promise, platform::PortProbe& probe, std::uint16_t first,
                    std::uint16_t last) {
    promise.setProgressRange(first, last);
    std::optional<std::vector<std::uint16_t>> listeners = probe.listeningPorts();
    if (listeners)
        std::sort(listeners->begin(), listeners->end());
    const auto listening = [&](std::uint16_t port) {
        return listeners && std::binary_search(listeners->begin(), listeners->end(), port);
    };
    // The counter is an int because a 16-bit one would wrap from 65535 to 0 and the loop would
    // never end.
    for (int port = first; port <= last; ++port) {
        if (promise.isCanceled())
            return;
        promise.setProgressValue(port);
        const auto p = std::uint16_t(port);
        if (inUse(probe, p, listeners))
            promise.addResult(PortUse{p, listening(p)});
    }
}

double PortCheck::elapsedSeconds(double startSinceMidnight, double endSinceMidnight) {
    // A start of 10.6 becomes 11, so an end of 25.304 gives 14.304 and then 14.3. Rounding up can
    // put the start after the end of a short run; fabs keeps the result positive.
    const double t0 = std::round(startSinceMidnight);
    return std::round(std::fabs(t0 - endSinceMidnight) * 100.0) / 100.0;
}

double PortCheck::elapsedSeconds(const QDateTime& start, const QDateTime& end) {
    const auto sinceMidnight = [](const QTime& t) { return t.msecsSinceStartOfDay() / 1000.0; };
    const double days = double(start.date().daysTo(end.date()));
    // From 23:59:50 to 00:00:05 the next day the readings are 86390 and 86400 + 5, which gives 15
    // seconds.
    return elapsedSeconds(sinceMidnight(start.time()), days * 86400.0 + sinceMidnight(end.time()));
}

QString PortCheck::secondsText(double seconds) {
    QString text = QString::number(seconds, 'f', 2);
    // The point stops this loop, so zeros before it survive: "10.00" becomes "10." here and "10"
    // below.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace zw::tools
