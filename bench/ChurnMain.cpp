// A load of short connections in the network namespace it runs in: RATE TCP connections a
// second to a listener of its own (connect, a byte each way, close, the listener's side
// keeping the TIME_WAIT), HOLD connections held open the whole time, and every fifth
// connection one UDP datagram. Runs until SECONDS pass or it is stopped; prints what it did.
// Copied under several names, it stands in for several programs.
//
//   zw_bench_churn RATE [SECONDS=0 (until stopped)] [HOLD=0]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<bool> stopped{false};

void stop(int) {
    stopped = true;
}

struct Socket {
    int fd = -1;
    explicit Socket(int f) : fd(f) {}
    Socket(Socket&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket& operator=(Socket&&) = delete;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

bool connectTo(const Socket& s, const sockaddr_in& to) {
    return ::connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s RATE [SECONDS] [HOLD]\n", argv[0]);
        return 2;
    }
    const int rate = std::max(1, std::atoi(argv[1]));
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    const int hold = argc > 3 ? std::atoi(argv[3]) : 0;
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    const Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = loopback(0);
    socklen_t len = sizeof at;
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&at), len) != 0 ||
        ::listen(listener.fd, 4096) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        std::perror("listener");
        return 2;
    }
    const Socket receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in udpAt = loopback(0);
    len = sizeof udpAt;
    if (::bind(receiver.fd, reinterpret_cast<sockaddr*>(&udpAt), len) != 0 ||
        ::getsockname(receiver.fd, reinterpret_cast<sockaddr*>(&udpAt), &len) != 0) {
        std::perror("receiver");
        return 2;
    }

    std::vector<Socket> held;
    for (int i = 0; i < hold; ++i) {
        Socket c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connectTo(c, at))
            break;
        held.emplace_back(std::move(c));
        held.emplace_back(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto gap = std::chrono::nanoseconds(1'000'000'000LL / rate);
    auto next = start;
    long long made = 0;
    long long failed = 0;
    char byte = 'x';
    while (!stopped && (seconds <= 0 || Clock::now() - start < std::chrono::seconds(seconds))) {
        next += gap;
        std::this_thread::sleep_until(next);
        const Socket c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connectTo(c, at)) {
            ++failed;
            continue;
        }
        const Socket peer(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (::write(c.fd, &byte, 1) != 1 || ::read(peer.fd, &byte, 1) != 1 ||
            ::write(peer.fd, &byte, 1) != 1 || ::read(c.fd, &byte, 1) != 1)
            ++failed;
        ++made;
        if (made % 5 == 0) {
            const Socket u(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            ::sendto(u.fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&udpAt), sizeof udpAt);
            ::recv(receiver.fd, &byte, 1, MSG_DONTWAIT);
        }
        // Behind (a slow machine): start again from now rather than burst to catch up.
        if (Clock::now() - next > std::chrono::seconds(1))
            next = Clock::now();
    }
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %lld connections in %.1f s (%.1f a second), %lld failed, %d held\n", argv[0],
                made, span, double(made) / span, failed, int(held.size() / 2));
    return 0;
}
