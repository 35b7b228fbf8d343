#include "KernelConnectionEvents.h"

#ifdef ZW_HAVE_KERNEL_EVENTS

#include "ConnectionEventRecords.h"
#include "KernelEventsPrerequisites.h"
#include "ProgramPathCache.h"
#include "connection_events.skel.h"

#include <QFile>

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace zw::platform {

namespace {

// Events held for the taker beyond this are only counted (a taker that stopped taking).
constexpr std::size_t PendingBound = 200000;
// After a wakeup the reader lets a burst gather before draining it in one go.
constexpr int GatherMs = 5;
// How long the reader waits for records still being committed before it sleeps.
constexpr int SettleMs = 20;
// The most records one ring gives in one turn of a drain: libbpf reads a ring until it finds
// it empty, so a steady stream into one ring would keep the reader from the other.
constexpr int TurnRecords = 4096;
// Records held for their turn in time order beyond this are read at once, in the order they
// came: the order may slip, memory does not grow.
constexpr std::size_t StagedBound = 65536;

int quietLibbpf(enum libbpf_print_level, const char*, va_list) {
    return 0;
}

std::optional<QString> readExe(std::uint32_t pid) {
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
    if (n <= 0 || std::size_t(n) >= sizeof buf)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buf, n));
}

QString errnoText(const char* what, int err) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(err)));
}

// The kernel programs tell three TCP states (include/net/tcp_states.h numbers).
std::uint32_t tcpStateOf(std::uint32_t linuxState) {
    switch (linuxState) {
    case 1:
        return TcpState::Established;
    case 2:
        return TcpState::SynSent;
    case 7:
        return TcpState::Closed;
    default:
        return TcpState::Unknown;
    }
}

NetAddress addressOf(std::uint8_t family, const std::uint8_t (&bytes)[16]) {
    if (family == AF_INET)
        return mappedIPv4(bytes);
    NetAddress a{};
    std::memcpy(a.data(), bytes, 16);
    return a;
}

std::uint64_t monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t); // the programs' clock
    return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec);
}

// Up to which moment one ring has been read, from its producer and consumer positions (its
// two position pages, mapped read-only). A program takes its record's time after reserving
// it, so once the reader has consumed past the producer position seen at a moment, every
// record timed before that moment has been read, though a later one may still be being
// written (a program preempted in a socket hook holds back what follows it in its ring).
class RingReadHorizon {
public:
    explicit RingReadHorizon(int mapFd) : page_(std::size_t(::sysconf(_SC_PAGESIZE))) {
        void* c = ::mmap(nullptr, page_, PROT_READ, MAP_SHARED, mapFd, 0);
        void* p = ::mmap(nullptr, page_, PROT_READ, MAP_SHARED, mapFd, off_t(page_));
        consumer_ = c == MAP_FAILED ? nullptr : static_cast<const unsigned long*>(c);
        producer_ = p == MAP_FAILED ? nullptr : static_cast<const unsigned long*>(p);
    }
    ~RingReadHorizon() {
        if (consumer_)
            ::munmap(const_cast<unsigned long*>(consumer_), page_);
        if (producer_)
            ::munmap(const_cast<unsigned long*>(producer_), page_);
    }
    RingReadHorizon(const RingReadHorizon&) = delete;
    RingReadHorizon& operator=(const RingReadHorizon&) = delete;
    bool mapped() const { return consumer_ && producer_; }

    // After a drain: the moment before which every record of the ring has been read.
    std::uint64_t advance() {
        const unsigned long consumed = __atomic_load_n(consumer_, __ATOMIC_ACQUIRE);
        if (mark_ && consumed >= mark_->position) {
            readBefore_ = mark_->at;
            mark_.reset();
        }
        const std::uint64_t now = monotonicNs();
        const unsigned long produced = __atomic_load_n(producer_, __ATOMIC_ACQUIRE);
        if (consumed == produced) {
            readBefore_ = now;
            mark_.reset();
        } else if (!mark_) {
            mark_ = Mark{now, produced};
        }
        return readBefore_;
    }

private:
    struct Mark {
        std::uint64_t at;
        unsigned long position;
    };
    std::size_t page_;
    const unsigned long* consumer_ = nullptr;
    const unsigned long* producer_ = nullptr;
    std::optional<Mark> mark_;
    std::uint64_t readBefore_ = 0;
};

class KernelEvents final : public ConnectionEventSource {
    struct Staged {
        std::uint64_t ts;
        std::variant<zw_connection_record, zw_process_record> record;
    };
    // A ring with its libbpf manager, its read positions and its records read but not yet
    // handed on (the reader thread's own).
    struct Ring {
        Ring(KernelEvents* o, int mapFd) : owner(o), horizon(mapFd) {}
        ~Ring() {
            if (manager)
                ring_buffer__free(manager);
        }
        Ring(const Ring&) = delete;
        Ring& operator=(const Ring&) = delete;
        KernelEvents* owner;
        ring_buffer* manager = nullptr;
        RingReadHorizon horizon;
        std::deque<Staged> staged;
    };

public:
    explicit KernelEvents(std::size_t firstRingBytes)
        : paths_(readExe), firstRingBytes_(firstRingBytes) {}
    ~KernelEvents() override { stop(); }
    KernelEvents(const KernelEvents&) = delete;
    KernelEvents& operator=(const KernelEvents&) = delete;

    EventSourceStatus start() override {
        // A load is tried once: what stops it (privileges, the kernel) does not change.
        const std::lock_guard starting(startMutex_);
        {
            const std::lock_guard lock(mutex_);
            if (status_)
                return *status_;
        }
        EventSourceStatus loaded = load();
        const std::lock_guard lock(mutex_);
        if (!status_)
            status_ = std::move(loaded);
        return *status_;
    }

    EventSourceStatus status() const override {
        const std::lock_guard lock(mutex_);
        return status_ ? *status_
                       : EventSourceStatus{false, QStringLiteral("ebpf"),
                                           QStringLiteral("not started")};
    }

    ConnectionEventBatch take(std::size_t keep) override {
        ConnectionEventBatch batch;
        {
            const std::lock_guard lock(mutex_);
            batch.events.swap(pending_);
            batch.dropped = dropped_;
            dropped_ = 0;
            wakeSent_ = false;
        }
        if (batch.events.size() > keep) {
            batch.dropped += batch.events.size() - keep;
            batch.events.resize(keep);
        }
        return batch;
    }

    void setWakeup(std::function<void()> wake) override {
        const std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    void keepOnlyNamespace(std::uint64_t netnsCookie) override {
        const std::lock_guard lock(filterMutex_);
        onlyNetns_ = netnsCookie;
        if (filterLoaded_)
            __atomic_store_n(&skel_->bss->watched_netns, netnsCookie, __ATOMIC_SEQ_CST);
    }

private:
    EventSourceStatus load() {
        const auto fail = [](QString reason) {
            return EventSourceStatus{false, QStringLiteral("poll"), std::move(reason)};
        };
        if (std::optional<EventSourceStatus> obstacle = kernelEventsObstacle())
            return std::move(*obstacle);
        const std::optional<QString> cgroup = cgroup2Root([] {
            QFile f(QStringLiteral("/proc/self/mountinfo"));
            return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
        }());
        if (!cgroup)
            return EventSourceStatus{false, QStringLiteral("poll"),
                                     QStringLiteral("no cgroup2 hierarchy is mounted"),
                                     EventSourceStatus::Why::KernelLacks};

        libbpf_set_print(quietLibbpf);
        skel_ = connection_events__open();
        if (!skel_)
            return fail(errnoText("cannot open the kernel programs", errno));
        if (firstRingBytes_ != 0 &&
            bpf_map__set_max_entries(skel_->maps.events, std::uint32_t(firstRingBytes_)) != 0)
            return fail(QStringLiteral("the event ring cannot have %1 bytes").arg(firstRingBytes_));
        if (const int err = connection_events__load(skel_); err != 0)
            return fail(errnoText("the kernel refused the programs", -err));
        {
            const std::lock_guard lock(filterMutex_);
            filterLoaded_ = true;
            __atomic_store_n(&skel_->bss->watched_netns, onlyNetns_, __ATOMIC_SEQ_CST);
        }

        for (bpf_program* p :
             {skel_->progs.tcp_state, skel_->progs.process_exec, skel_->progs.process_exit}) {
            bpf_link* link = bpf_program__attach(p);
            if (!link)
                return fail(errnoText("cannot attach to a tracepoint", errno));
            links_.push_back(link);
        }
        cgroupFd_ =
            ::open(QFile::encodeName(*cgroup).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (cgroupFd_ < 0)
            return fail(errnoText("cannot open the cgroup2 root", errno));
        for (bpf_program* p : {skel_->progs.udp_connect4, skel_->progs.udp_connect6,
                               skel_->progs.udp_sendmsg4, skel_->progs.udp_sendmsg6}) {
            bpf_link* link = bpf_program__attach_cgroup(p, cgroupFd_);
            if (!link)
                return fail(errnoText("cannot attach to the cgroup2 root", errno));
            links_.push_back(link);
        }

        // One manager per ring, so that each ring gets its turn.
        for (bpf_map* m : {skel_->maps.events, skel_->maps.overflow}) {
            Ring& ring = *rings_.emplace_back(std::make_unique<Ring>(this, bpf_map__fd(m)));
            ring.manager =
                ring_buffer__new(bpf_map__fd(m), &KernelEvents::onRecord, &ring, nullptr);
            if (!ring.manager)
                return fail(errnoText("cannot map the event ring", errno));
            if (!ring.horizon.mapped())
                return fail(errnoText("cannot map the event ring's positions", errno));
        }
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stopFd_ < 0)
            return fail(errnoText("eventfd", errno));
        reader_ = std::thread([this] { readLoop(); });
        return {true, QStringLiteral("ebpf"), {}};
    }

    void stop() {
        if (reader_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(stopFd_, &one, sizeof one);
            reader_.join();
        }
        rings_.clear();
        {
            const std::lock_guard lock(filterMutex_);
            filterLoaded_ = false;
        }
        for (bpf_link* link : links_)
            bpf_link__destroy(link);
        if (skel_)
            connection_events__destroy(skel_);
        if (cgroupFd_ >= 0)
            ::close(cgroupFd_);
        if (stopFd_ >= 0)
            ::close(stopFd_);
    }

    void readLoop() {
        pollfd fds[3] = {{stopFd_, POLLIN, 0},
                         {ring_buffer__epoll_fd(rings_[0]->manager), POLLIN, 0},
                         {ring_buffer__epoll_fd(rings_[1]->manager), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                end(errnoText("the event ring cannot be waited for", errno));
                return;
            }
            if (fds[0].revents)
                return;
            // The kernel wakes the reader only when the ring was empty; while it waits here
            // the records of a burst gather without further wakeups.
            if (::poll(&fds[0], 1, GatherMs) > 0)
                return;
            if (!drainUntilQuiet(fds[0]))
                return;
        }
    }

    // Drains until two drains a settle time apart find nothing. A record the programs
    // reserved before the reader asked for the next wakeup is committed without one, maybe
    // just after a drain; it is committed within the program's run, so the second drain finds
    // it. Only then may the reader sleep until the next wakeup. False when asked to stop.
    bool drainUntilQuiet(pollfd& stop) {
        int empty = 0;
        while (empty < 2) {
            // The next connection record wakes the reader.
            __atomic_store_n(&skel_->data->reader_waiting, 1u, __ATOMIC_SEQ_CST);
            bool more = false; // a ring gave its whole turn and may hold more
            int n = 0;
            for (const std::unique_ptr<Ring>& ring : rings_) {
                turnLeft_ = TurnRecords;
                // A negative count: the turn ended the drain of this ring (its last record
                // was taken).
                const int got = ring_buffer__consume(ring->manager);
                more = more || turnLeft_ <= 0;
                n += got < 0 ? TurnRecords : got;
            }
            noteReadHorizon();
            deliver();
            if (more) {
                empty = 0;
                if (::poll(&stop, 1, 0) > 0)
                    return false;
                continue;
            }
            // Records held back wait for a drain that finds the rings empty.
            empty = n > 0 || stagedRecords() != 0 ? 0 : empty + 1;
            if (empty < 2 && ::poll(&stop, 1, n > 0 ? GatherMs : SettleMs) > 0)
                return false;
        }
        return true;
    }

    // Called by libbpf on the reader thread, once per record; a negative answer ends the
    // ring's turn (the record is taken all the same).
    static int onRecord(void* ring, void* data, std::size_t size) {
        auto* r = static_cast<Ring*>(ring);
        KernelEvents& me = *r->owner;
        me.record(r->staged, data, size);
        return --me.turnLeft_ > 0 ? 0 : -1;
    }

    // Copies the record out of its ring; it is read once the drain has it in time order.
    void record(std::deque<Staged>& staged, const void* data, std::size_t size) {
        if (size < 1)
            return;
        const auto type = *static_cast<const std::uint8_t*>(data);
        if (type == ZW_RECORD_EXEC || type == ZW_RECORD_EXIT) {
            if (size < sizeof(zw_process_record))
                return;
            auto& p = std::get<zw_process_record>(
                staged.emplace_back(Staged{0, zw_process_record{}}).record);
            std::memcpy(&p, data, sizeof p);
            staged.back().ts = p.ts_ns;
        } else {
            if (type != ZW_RECORD_CONNECTION || size < sizeof(zw_connection_record))
                return;
            auto& r = std::get<zw_connection_record>(staged.emplace_back().record);
            std::memcpy(&r, data, sizeof r);
            staged.back().ts = r.ts_ns;
        }
    }

    std::size_t stagedRecords() const {
        return rings_[0]->staged.size() + rings_[1]->staged.size();
    }

    // Records timed before this moment have all been read, from both rings.
    void noteReadHorizon() {
        std::uint64_t horizon = UINT64_MAX;
        for (const std::unique_ptr<Ring>& ring : rings_)
            horizon = std::min(horizon, ring->horizon.advance());
        readBefore_ = horizon;
    }

    // Hands on the records read so far in the order they were made: a process's start must
    // be known before its connections are named. Each ring's records stay in the ring's own
    // order and the two are merged by time; a record newer than one still being written in
    // either ring waits for it.
    void readStaged() {
        const std::uint64_t before = stagedRecords() > StagedBound ? UINT64_MAX : readBefore_;
        std::deque<Staged>& first = rings_[0]->staged;
        std::deque<Staged>& second = rings_[1]->staged;
        const auto now = ProgramPathCache::Clock::now();
        for (;;) {
            const bool a = !first.empty() && first.front().ts < before;
            const bool b = !second.empty() && second.front().ts < before;
            if (!a && !b)
                break;
            std::deque<Staged>& from =
                a && (!b || first.front().ts <= second.front().ts) ? first : second;
            if (auto* p = std::get_if<zw_process_record>(&from.front().record))
                readProcess(*p, now);
            else
                readConnection(std::get<zw_connection_record>(from.front().record), now);
            from.pop_front();
        }
    }

    void readProcess(zw_process_record& p, ProgramPathCache::Clock::time_point now) {
        if (p.type == ZW_RECORD_EXEC) {
            p.filename[sizeof p.filename - 1] = 0;
            paths_.executed(p.pid, QFile::decodeName(p.filename), now);
        } else {
            paths_.exited(p.pid, now);
        }
    }

    void readConnection(zw_connection_record& r, ProgramPathCache::Clock::time_point now) {
        if (r.family != AF_INET && r.family != AF_INET6)
            return;
        ConnectionEvent e;
        e.kind = ConnectionEventKind(r.kind);
        e.row.family = r.family == AF_INET ? AddressFamily::IPv4 : AddressFamily::IPv6;
        e.row.protocol = r.protocol == IPPROTO_UDP ? Protocol::Udp : Protocol::Tcp;
        e.row.state = r.protocol == IPPROTO_UDP ? TcpState::Established : tcpStateOf(r.state);
        e.row.localAddr = addressOf(r.family, r.saddr);
        e.row.remoteAddr = addressOf(r.family, r.daddr);
        e.row.localPort = r.sport;
        e.row.remotePort = r.dport;
        e.row.cookie = r.cookie;
        e.row.uid = r.uid;
        e.pid = r.pid;
        e.netnsCookie = r.netns_cookie;
        r.comm[sizeof r.comm - 1] = 0;
        e.comm = QString::fromUtf8(r.comm);
        e.programPath = paths_.programOf(r.pid, now);
        e.monotonicNs = r.ts_ns;
        e.lifetimeNs = r.lifetime_ns;
        gathered_.push_back(std::move(e));
    }

    // Hands what the drain gathered to the taker, with what was lost on the way.
    void deliver() {
        readStaged();
        const std::uint64_t kernelLost = kernelDropped();
        const std::uint64_t newlyLost = kernelLost - kernelDroppedSeen_;
        kernelDroppedSeen_ = kernelLost;
        if (gathered_.empty() && newlyLost == 0)
            return;
        std::function<void()> wake;
        {
            const std::lock_guard lock(mutex_);
            dropped_ += newlyLost;
            const std::size_t room =
                pending_.size() < PendingBound ? PendingBound - pending_.size() : 0;
            const std::size_t moved = std::min(room, gathered_.size());
            pending_.insert(pending_.end(), std::make_move_iterator(gathered_.begin()),
                            std::make_move_iterator(gathered_.begin() + std::ptrdiff_t(moved)));
            dropped_ += gathered_.size() - moved;
            if (!wakeSent_) {
                wakeSent_ = true;
                wake = wake_;
            }
        }
        gathered_.clear();
        if (wake)
            wake();
    }

    // The reader stops for good; the taker is woken to learn it.
    void end(QString reason) {
        std::function<void()> wake;
        {
            const std::lock_guard lock(mutex_);
            status_ = EventSourceStatus{false, QStringLiteral("ebpf"), std::move(reason),
                                        EventSourceStatus::Why::StreamEnded};
            if (!wakeSent_) {
                wakeSent_ = true;
                wake = wake_;
            }
        }
        if (wake)
            wake();
    }

    std::uint64_t kernelDropped() const {
        const int cpus = libbpf_num_possible_cpus();
        if (cpus <= 0)
            return kernelDroppedSeen_;
        std::vector<std::uint64_t> perCpu(std::size_t(cpus), 0);
        const std::uint32_t zero = 0;
        if (bpf_map_lookup_elem(bpf_map__fd(skel_->maps.dropped), &zero, perCpu.data()) != 0)
            return kernelDroppedSeen_;
        std::uint64_t sum = 0;
        for (const std::uint64_t n : perCpu)
            sum += n;
        return sum;
    }

    std::mutex startMutex_;
    std::optional<EventSourceStatus> status_; // under mutex_
    connection_events* skel_ = nullptr;
    std::vector<bpf_link*> links_;
    std::vector<std::unique_ptr<Ring>> rings_; // the small ring, the large one
    int cgroupFd_ = -1;
    int stopFd_ = -1;
    std::thread reader_;
    std::function<void()> wake_;

    // The reader thread's own.
    ProgramPathCache paths_;
    const std::size_t firstRingBytes_;
    int turnLeft_ = 0; // records the ring being read may still give in this turn
    std::uint64_t readBefore_ = 0;
    std::vector<ConnectionEvent> gathered_;
    std::uint64_t kernelDroppedSeen_ = 0;

    // The namespace wanted, kept for the programs until they are loaded.
    std::mutex filterMutex_;
    std::uint64_t onlyNetns_ = 0;
    bool filterLoaded_ = false;

    mutable std::mutex mutex_;
    std::vector<ConnectionEvent> pending_;
    std::uint64_t dropped_ = 0;
    bool wakeSent_ = false;
};

} // namespace

std::unique_ptr<ConnectionEventSource> makeKernelConnectionEvents(std::size_t firstRingBytes) {
    return std::make_unique<KernelEvents>(firstRingBytes);
}

} // namespace zw::platform

#else // no kernel programs in this build

namespace zw::platform {

namespace {

class UnavailableEvents final : public ConnectionEventSource {
public:
    EventSourceStatus start() override { return status(); }
    EventSourceStatus status() const override {
        return {false, QStringLiteral("poll"),
                QStringLiteral("this build has no kernel connection events (no BTF or no "
                               "bpftool when it was built)"),
                EventSourceStatus::Why::KernelLacks};
    }
    ConnectionEventBatch take(std::size_t) override { return {}; }
    void setWakeup(std::function<void()>) override {}
};

} // namespace

std::unique_ptr<ConnectionEventSource> makeKernelConnectionEvents(std::size_t) {
    return std::make_unique<UnavailableEvents>();
}

} // namespace zw::platform

#endif
