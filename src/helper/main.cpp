// zelkwatch-helper: the privileged reads and acts of the watch, on the system bus.
#include "BusWatchdog.h"
#include "HelperConfig.h"
#include "HelperService.h"
#include "PolkitAuthorizer.h"

#include "platform/helper/HelperProtocol.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/LinuxServerService.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxTcpTable.h"
#include "platform/linux/ebpf/KernelConnectionEvents.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QScopeGuard>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <malloc.h>
#include <unistd.h>

using namespace zw;

int main(int argc, char** argv) {
    // Large blocks straight from and back to the kernel, and the heap's free top returned
    // soon: a call of megabytes, even refused, must not leave them held.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelkwatch-helper"));
    QTextStream err(stderr);

    // Started by the bus with a fixed command line; the options are for the administrator.
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption idleOption(
        QStringLiteral("idle-exit"), QStringLiteral("End after this many seconds without calls."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("The helper's configuration file."),
        QStringLiteral("file"), QString::fromLatin1(helper::HelperConfig::DefaultPath));
    const QCommandLineOption busDeadlineOption(
        QStringLiteral("bus-deadline"),
        QStringLiteral("End when the bus connection has not answered for this many seconds."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    parser.addOption(idleOption);
    parser.addOption(busDeadlineOption);
    parser.addOption(configOption);
    parser.process(app);
    bool ok = false;
    const double idleSeconds = parser.value(idleOption).toDouble(&ok);
    if (!ok || idleSeconds <= 0) {
        err << "zelkwatch-helper: --idle-exit needs a positive number of seconds" << Qt::endl;
        return 2;
    }
    const double busDeadlineSeconds = parser.value(busDeadlineOption).toDouble(&ok);
    if (!ok || busDeadlineSeconds <= 0) {
        err << "zelkwatch-helper: --bus-deadline needs a positive number of seconds" << Qt::endl;
        return 2;
    }
    if (::geteuid() != 0)
        err << "zelkwatch-helper: not running as root; most calls will fail" << Qt::endl;

    QString reason;
    const auto config = helper::HelperConfig::load(parser.value(configOption), &reason);
    if (!config) {
        err << "zelkwatch-helper: " << reason << "; using Samba's default configuration"
            << Qt::endl;
    }

    platform::LinuxServerService::Options serverOptions;
    serverOptions.configFile = config ? config->sambaConfig : QString();
    platform::LinuxServerService server(serverOptions);
    platform::LinuxSocketOwners owners;
    platform::LinuxProcessControl processes;
    platform::LinuxTcpTable tcpTable;

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        err << "zelkwatch-helper: no system bus: " << bus.lastError().message() << Qt::endl;
        return 1;
    }
    // QtDBus reads and dispatches the connection on a thread of its own. The service and the
    // watchdog live there: each call is received, kept and released there (see HelperService).
    QThread* const busThread = bus.interface()->thread();
    auto onBusThread = [&](const std::function<void()>& f) {
        QMetaObject::invokeMethod(bus.interface(), f,
                                  busThread == QThread::currentThread()
                                      ? Qt::DirectConnection
                                      : Qt::BlockingQueuedConnection);
    };
    helper::PolkitAuthorizer authorizer(bus);
    auto service = std::make_unique<helper::HelperService>(
        bus, authorizer, helper::HelperService::Services{server, owners, processes, tcpTable},
        [] { return platform::makeKernelConnectionEvents(); });
    service->moveToThread(busThread);
    const auto busDeadline = std::chrono::milliseconds(qint64(busDeadlineSeconds * 1000));
    auto watchdog = std::make_unique<helper::BusWatchdog>(
        bus, std::clamp(busDeadline / 4, std::chrono::milliseconds(100),
                        std::chrono::milliseconds(5000)));
    watchdog->moveToThread(busThread);
    // Both end on their own thread, after the bus no longer delivers to the service.
    const auto teardown = qScopeGuard([&] {
        bus.unregisterObject(QString(platform::helper::ObjectPath));
        onBusThread([&] {
            watchdog.reset();
            // QtDBus watches an exported object's end with a blocking call into this very
            // thread; it no longer knows the object, so nobody needs to be told.
            QObject::disconnect(service.get(), &QObject::destroyed, nullptr, nullptr);
            service.reset();
        });
    });
    if (!bus.registerObject(QString(platform::helper::ObjectPath), service.get(),
                            QDBusConnection::ExportAllSlots)) {
        err << "zelkwatch-helper: cannot export the object" << Qt::endl;
        return 1;
    }
    if (!bus.registerService(QString(platform::helper::ServiceName))) {
        err << "zelkwatch-helper: cannot own " << QString(platform::helper::ServiceName) << ": "
            << bus.lastError().message() << Qt::endl;
        return 1;
    }
    QMetaObject::invokeMethod(watchdog.get(), &helper::BusWatchdog::start, Qt::QueuedConnection);

    // Ends itself when nobody has called for a while and no event stream is open; the bus
    // starts it again on demand.
    const auto idleMs = qint64(idleSeconds * 1000);
    QTimer idle;
    idle.setInterval(int(std::clamp<qint64>(idleMs / 4, 50, 1000)));
    QObject::connect(&idle, &QTimer::timeout, &app, [&] {
        if (watchdog->sinceAnswer() > busDeadline) {
            err << "zelkwatch-helper: the bus connection has not answered for "
                << watchdog->sinceAnswer().count() / 1000 << " s; ending" << Qt::endl;
            // The connection's thread may be the one that is stuck: an orderly end would wait
            // for it. The bus starts a new helper for the next call.
            std::_Exit(3);
        }
        // Without its bus nobody can call any more.
        if (service->idleMs() >= idleMs || !bus.isConnected()) {
            bus.unregisterService(QString(platform::helper::ServiceName));
            QCoreApplication::quit();
        }
    });
    idle.start();
    return QCoreApplication::exec();
}
