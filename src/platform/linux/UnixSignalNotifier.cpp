/*
 * Carries signals from handler context to the Qt event loop: onSignal writes the number as one
 * byte into a socket pair, and drain emits received for each byte read.
 */
#include "UnixSignalNotifier.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::platform {
namespace {
int pipeFds[2] = {-1, -1};

extern "C" void onSignal(int sig) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    // write() is async-signal-safe, which emitting a Qt signal is not; being non-blocking, it
    // drops the byte when the buffer is full instead of hanging.
    [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
}
} // namespace

UnixSignalNotifier::UnixSignalNotifier(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    // Made before any handler is installed; on failure the signals keep their previous
    // dispositions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalNotifier::drain);
    for (int sig : signalNumbers) {
        struct sigaction sa{};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
}

UnixSignalNotifier::~UnixSignalNotifier() {
    if (pipeFds[0] >= 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        pipeFds[0] = pipeFds[1] = -1;
    }
}

void UnixSignalNotifier::drain() {
    unsigned char byte = 0;
    // One activation may cover several signals: bytes 2 and 15 give two emissions, then the empty
    // non-blocking socket ends the loop.
    while (::read(pipeFds[0], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace zw::platform
