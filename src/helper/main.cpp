// zelkwatch-helper: the privileged reads and acts of the watch, on the system bus.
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
#include <QDBusError>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

using namespace zw;

int main(int argc, char** argv) {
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
    parser.addOption(idleOption);
    parser.addOption(configOption);
    parser.process(app);
    bool ok = false;
    const double idleSeconds = parser.value(idleOption).toDouble(&ok);
    if (!ok || idleSeconds <= 0) {
        err << "zelkwatch-helper: --idle-exit needs a positive number of seconds" << Qt::endl;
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
    helper::PolkitAuthorizer authorizer(bus);
    helper::HelperService service(bus, authorizer, {server, owners, processes, tcpTable},
                                  [] { return platform::makeKernelConnectionEvents(); });
    if (!bus.registerObject(QString(platform::helper::ObjectPath), &service,
                            QDBusConnection::ExportAllSlots)) {
        err << "zelkwatch-helper: cannot export the object" << Qt::endl;
        return 1;
    }
    if (!bus.registerService(QString(platform::helper::ServiceName))) {
        err << "zelkwatch-helper: cannot own " << QString(platform::helper::ServiceName) << ": "
            << bus.lastError().message() << Qt::endl;
        return 1;
    }

    // Ends itself when nobody has called for a while and no event stream is open; the bus
    // starts it again on demand.
    const auto idleMs = qint64(idleSeconds * 1000);
    QTimer idle;
    idle.setInterval(int(std::clamp<qint64>(idleMs / 4, 50, 1000)));
    QObject::connect(&idle, &QTimer::timeout, &app, [&] {
        // Without its bus nobody can call any more.
        if (service.idleMs() >= idleMs || !bus.isConnected()) {
            bus.unregisterService(QString(platform::helper::ServiceName));
            QCoreApplication::quit();
        }
    });
    idle.start();
    return QCoreApplication::exec();
}
