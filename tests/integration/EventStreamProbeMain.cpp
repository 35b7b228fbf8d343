// Takes the helper's connection events on the system bus named by DBUS_SYSTEM_BUS_ADDRESS, as
// the program does for a user who cannot load the kernel's programs, and prints them:
//   zw_event_stream_probe MS [REMOTE_PORT]
// One "status RUNNING SOURCE REASON" line, then "event KIND PID UID REMOTE_PORT COMM PATH"
// for each event (the port in host order) and "dropped N" for each count of lost ones, for
// MS milliseconds or until an event with that remote port came.
#include "platform/helper/HelperClient.h"
#include "platform/helper/HelperConnectionEvents.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTextStream>

#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>

using namespace zw;
namespace proto = zw::platform::helper;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int ms = args.value(1).toInt();
    const int port = args.value(2, QStringLiteral("-1")).toInt();
    QTextStream out(stdout);

    auto client = std::make_shared<proto::HelperClient>(QDBusConnection::systemBus());
    proto::HelperConnectionEvents source(client);
    std::mutex mutex;
    std::condition_variable woken;
    bool waiting = false;
    source.setWakeup([&] {
        std::lock_guard lock(mutex);
        waiting = true;
        woken.notify_one();
    });
    const platform::EventSourceStatus status = source.start();
    out << "status " << int(status.running) << ' ' << status.source << ' ' << status.reason
        << Qt::endl;
    if (!status.running)
        return 1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        {
            std::unique_lock lock(mutex);
            woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return waiting; });
            waiting = false;
        }
        const platform::ConnectionEventBatch batch = source.take(1024);
        if (batch.dropped > 0)
            out << "dropped " << batch.dropped << Qt::endl;
        bool seen = false;
        for (const platform::ConnectionEvent& e : batch.events) {
            const int remote = ntohs(std::uint16_t(e.row.remotePort));
            out << "event " << int(e.kind) << ' ' << e.pid << ' ' << e.row.uid << ' ' << remote
                << ' ' << e.comm << ' ' << e.programPath << Qt::endl;
            seen = seen || remote == port;
        }
        if (seen)
            return 0;
    }
    return port < 0 ? 0 : 3;
}
