// Runs the open-port check of the tools window on this machine and prints one port a line:
// what the test runs as an unprivileged user. With "raw", every port that could not be
// listened on, before any judgement of the ports this user may not listen on.
#include "platform/linux/LinuxPortProbe.h"
#include "tools/PortCheck.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTextStream>

#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    zw::platform::LinuxPortProbe probe;
    QTextStream out(stdout);
    if (argc > 1 && std::strcmp(argv[1], "raw") == 0) {
        for (int port = zw::tools::PortCheck::First; port <= zw::tools::PortCheck::Last; ++port)
            if (probe.tryListen(std::uint16_t(port)) != zw::platform::ListenResult::Free)
                out << port << '\n';
        return 0;
    }
    QPromise<zw::tools::PortUse> promise;
    QFuture<zw::tools::PortUse> ports = promise.future();
    promise.start();
    zw::tools::PortCheck::run(promise, probe);
    promise.finish();
    for (const zw::tools::PortUse& use : ports.results())
        out << use.port << '\n';
    return 0;
}
