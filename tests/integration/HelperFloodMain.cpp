// Floods zelkwatch-helper on the system bus named by DBUS_SYSTEM_BUS_ADDRESS: CALLS calls of
// one method over CONNECTIONS connections, PARALLEL under way on each at any time, then prints
// how each was answered (one "name count" line per kind of answer) and ends.
//   zw_helper_flood METHOD CALLS CONNECTIONS PARALLEL [INODES]
// METHOD is OwnersOf (with INODES unknown socket inodes each) or Enumerate. CALLS written as
// Ns sends calls for N seconds instead of a number of them.
#include "platform/helper/HelperProtocol.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QMap>
#include <QTextStream>

#include <limits>
#include <memory>
#include <vector>

using namespace zw;
namespace proto = zw::platform::helper;

namespace {

struct Flood {
    QString method;
    QVariantList args;
    int left = 0; // calls not yet sent
    QDeadlineTimer until{QDeadlineTimer::Forever};
    int pending = 0; // sent, not yet answered
    QMap<QString, int> answers;

    void sendOn(QDBusConnection& bus) {
        --left;
        ++pending;
        QDBusMessage m =
            QDBusMessage::createMethodCall(QString(proto::ServiceName), QString(proto::ObjectPath),
                                           QString(proto::InterfaceName), method);
        m.setArguments(args);
        auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, 60000));
        QObject::connect(
            w, &QDBusPendingCallWatcher::finished, w, [this, &bus](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage r = done->reply();
                ++answers[r.type() == QDBusMessage::ReplyMessage ? QStringLiteral("reply")
                                                                 : r.errorName()];
                --pending;
                if (left > 0 && !until.hasExpired())
                    sendOn(bus);
                else if (pending == 0)
                    QCoreApplication::quit();
            });
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (a.size() < 5)
        return 2;
    proto::registerTypes();
    Flood flood;
    flood.method = a.at(1);
    if (a.at(2).endsWith(QLatin1Char('s'))) {
        flood.left = std::numeric_limits<int>::max();
        flood.until.setRemainingTime(qint64(a.at(2).chopped(1).toDouble() * 1000));
    } else {
        flood.left = a.at(2).toInt();
    }
    const int connections = a.at(3).toInt();
    const int parallel = a.at(4).toInt();
    if (flood.method == QLatin1String("OwnersOf")) {
        QList<qulonglong> inodes;
        for (int i = 0; i < a.value(5, QStringLiteral("1")).toInt(); ++i)
            inodes.push_back(0x7fff0000ULL + qulonglong(i)); // no such sockets: root rescans /proc
        flood.args = {QVariant::fromValue(inodes)};
    }
    std::vector<std::unique_ptr<QDBusConnection>> buses;
    for (int c = 0; c < connections; ++c) {
        buses.push_back(std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SystemBus, QStringLiteral("flood%1").arg(c))));
        if (!buses.back()->isConnected())
            return 1;
    }
    for (int k = 0; k < parallel; ++k)
        for (auto& bus : buses)
            if (flood.left > 0)
                flood.sendOn(*bus);
    if (flood.pending > 0)
        QCoreApplication::exec();
    QTextStream out(stdout);
    for (auto it = flood.answers.constBegin(); it != flood.answers.constEnd(); ++it)
        out << it.key() << ' ' << it.value() << '\n';
    return 0;
}
