// The helper's event streams over real socket pairs, with a scripted source: who gets what,
// what a subscriber that does not read costs and is told, and when the source lives.
#include "helper/EventStreams.h"

#include "platform/fake/FakeConnectionEvents.h"
#include "platform/helper/EventStream.h"
#include "support/BuildKind.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zw;
using helper::EventStreams;
using helper::UniqueFd;
using platform::ConnectionEvent;
using platform::FakeConnectionEvents;
namespace stream = zw::platform::helper::stream;

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    const qint64 limit = qint64(ms * test::TimeStretch);
    while (!done()) {
        if (t.elapsed() > limit)
            return false;
        QThread::msleep(5);
    }
    return true;
}

std::vector<ConnectionEvent> events(std::uint32_t from, std::uint32_t n, int pathLength = 20) {
    std::vector<ConnectionEvent> out;
    for (std::uint32_t i = 0; i < n; ++i) {
        ConnectionEvent e;
        e.kind = platform::ConnectionEventKind::Connected;
        e.pid = from + i;
        e.comm = QStringLiteral("c%1").arg(from + i);
        e.programPath = QLatin1Char('/') + QString(pathLength, QLatin1Char('p'));
        e.row.cookie = from + i;
        out.push_back(e);
    }
    return out;
}

// What a subscriber read: the events and the drops told.
struct Received {
    std::vector<ConnectionEvent> events;
    std::uint64_t dropped = 0;
    bool ended = false;
    bool malformed = false;
};

// Reads what comes within ms, until the stream ends or until events and drops make up
// accounted.
void readFor(int fd, Received& r, int ms, std::uint64_t accounted = UINT64_MAX) {
    std::vector<char> buffer(stream::MaxPacketSize + 1);
    QElapsedTimer t;
    t.start();
    while (!r.ended && r.events.size() + r.dropped < accounted && t.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n == 0) {
            r.ended = true;
            break;
        }
        if (n < 0)
            continue;
        auto b = stream::decodePacket(buffer.data(), std::size_t(n));
        if (!b) {
            r.malformed = true;
            break;
        }
        r.dropped += b->dropped;
        for (auto& e : b->events)
            r.events.push_back(std::move(e));
    }
}

void readUntil(int fd, Received& r, std::uint64_t accounted, int ms) {
    QElapsedTimer t;
    t.start();
    const qint64 limit = qint64(ms * test::TimeStretch);
    while (!r.ended && !r.malformed && r.events.size() + r.dropped < accounted &&
           t.elapsed() < limit)
        readFor(fd, r, 50, accounted);
}

UniqueFd subscribed(EventStreams& streams, std::uint32_t uid) {
    auto s = streams.subscribe(uid);
    if (auto* fd = std::get_if<UniqueFd>(&s))
        return std::move(*fd);
    ADD_FAILURE() << "refused: " << std::get<EventStreams::Refused>(s).text.toStdString();
    return UniqueFd();
}

class Streams : public ::testing::Test {
protected:
    EventStreams::SourceFactory factory() {
        return [script = script] { return std::make_unique<FakeConnectionEvents>(script); };
    }
    std::shared_ptr<FakeConnectionEvents::Script> script =
        std::make_shared<FakeConnectionEvents::Script>();
};

} // namespace

TEST_F(Streams, EverySubscriberGetsEveryEventAndTheSourceLivesWhileOneIsThere) {
    EventStreams streams(factory(), {});
    EXPECT_EQ(script->live(), 0);
    UniqueFd a = subscribed(streams, 1000);
    UniqueFd b = subscribed(streams, 1001);
    EXPECT_EQ(script->started(), 1);
    EXPECT_EQ(streams.idleMs(), 0);
    const auto sent = events(1, 50);
    script->push(sent, 4);
    Received ra, rb;
    readUntil(a.get(), ra, 54, 5000);
    readUntil(b.get(), rb, 54, 5000);
    EXPECT_EQ(ra.events, sent);
    EXPECT_EQ(ra.dropped, 4u);
    EXPECT_EQ(rb.events, sent);
    EXPECT_EQ(rb.dropped, 4u);

    // The subscriber's end is for reading only.
    EXPECT_EQ(::send(a.get(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EPIPE);

    a = UniqueFd();
    ASSERT_TRUE(waitFor([&] { return streams.subscribers() == 1; }, 5000));
    EXPECT_EQ(script->live(), 1);
    b = UniqueFd();
    ASSERT_TRUE(waitFor([&] { return script->live() == 0; }, 5000));
    EXPECT_EQ(streams.subscribers(), 0);
    ASSERT_TRUE(waitFor([&] { return streams.idleMs() > 0; }, 5000));

    // The next subscriber starts a new source.
    UniqueFd c = subscribed(streams, 1000);
    EXPECT_EQ(script->started(), 2);
    EXPECT_EQ(script->live(), 1);
}

TEST_F(Streams, ASubscriberThatDoesNotReadLosesCountedEventsNotTheHelpersMemory) {
    EventStreams::Limits limits;
    limits.queueBytes = 64 * 1024;
    limits.stuckAfter = std::chrono::minutes(10);
    EventStreams streams(factory(), limits);
    UniqueFd slow = subscribed(streams, 1000);
    UniqueFd fast = subscribed(streams, 1001);
    // 20,000 events of about 1 kB each, 100 at a time; the fast subscriber reads each part
    // before the next is pushed, the slow one nothing.
    constexpr std::uint32_t Total = 20000;
    Received rf;
    std::size_t mostQueued = 0;
    for (std::uint32_t at = 0; at < Total; at += 100) {
        script->push(events(at, 100, 1000));
        readUntil(fast.get(), rf, at + 100, 10000);
        ASSERT_EQ(rf.events.size(), at + 100)
            << "the fast subscriber fell behind" << rf.ended << rf.malformed << rf.dropped;
        mostQueued = std::max(mostQueued, streams.queuedBytes());
    }
    EXPECT_EQ(rf.dropped, 0u);
    EXPECT_LE(mostQueued, limits.queueBytes);

    // Now the slow one reads: each event it did not get is counted.
    Received rs;
    readUntil(slow.get(), rs, Total, 20000);
    EXPECT_FALSE(rs.malformed);
    EXPECT_GT(rs.dropped, 0u);
    EXPECT_GT(rs.events.size(), 0u);
    EXPECT_EQ(rs.events.size() + rs.dropped, Total);
    // What it got is in order and a true prefix of the stream's parts.
    for (std::size_t i = 1; i < rs.events.size(); ++i)
        EXPECT_LT(rs.events[i - 1].pid, rs.events[i].pid);
}

TEST_F(Streams, ASubscriberStuckForLongIsDropped) {
    EventStreams::Limits limits;
    limits.queueBytes = 16 * 1024;
    limits.stuckAfter = std::chrono::milliseconds(300);
    EventStreams streams(factory(), limits);
    UniqueFd stuck = subscribed(streams, 1000);
    // More than its socket's buffer holds.
    for (int i = 0; i < 20; ++i)
        script->push(events(std::uint32_t(i) * 100, 100, 1000));
    ASSERT_TRUE(waitFor([&] { return streams.subscribers() == 0; }, 10000))
        << streams.queuedBytes() << " bytes queued, " << script->waiting() << " events untaken";
    EXPECT_TRUE(waitFor([&] { return script->live() == 0; }, 5000));
    // It reads what had reached its socket, then the end.
    Received r;
    readFor(stuck.get(), r, 5000);
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.malformed);
    EXPECT_LT(r.events.size(), 2000u);
}

// Each packet of 100 long events is larger than the queue, so it is lost at once; a few
// short events then fit in the socket. Whether the subscriber is kept depends on its reading
// alone, never on what still fits in its socket.
TEST_F(Streams, ALosingSubscriberIsKeptWhileItReadsAndDroppedOnceItStops) {
    EventStreams::Limits limits;
    limits.queueBytes = 16 * 1024;
    limits.stuckAfter = std::chrono::milliseconds(1000);
    EventStreams streams(factory(), limits);
    UniqueFd reader = subscribed(streams, 1000);
    auto round = [&](std::uint32_t at) {
        script->push(events(at, 100, 1000));
        EXPECT_TRUE(waitFor([&] { return script->waiting() == 0; }, 5000));
        script->push(events(at + 100, 5));
        EXPECT_TRUE(waitFor([&] { return script->waiting() == 0; }, 5000));
    };
    Received r;
    QElapsedTimer reading;
    reading.start();
    for (std::uint32_t at = 0; reading.elapsed() < 3000; at += 1000) {
        round(at);
        readFor(reader.get(), r, 100);
    }
    EXPECT_EQ(streams.subscribers(), 1) << "dropped while reading";
    EXPECT_GT(r.dropped, 0u);
    EXPECT_GT(r.events.size(), 0u);

    // It stops reading; what is still sent fits in its socket.
    round(1000000);
    ASSERT_TRUE(waitFor([&] { return streams.subscribers() == 0; }, 10000))
        << "kept although it read nothing since its loss";
}

TEST_F(Streams, SubscribersAreBoundedInAllAndPerUser) {
    EventStreams::Limits limits;
    limits.subscribers = 3;
    limits.subscribersPerUser = 2;
    EventStreams streams(factory(), limits);
    auto refusal = [](const EventStreams::Subscription& s) {
        const auto* r = std::get_if<EventStreams::Refused>(&s);
        return r ? std::optional(r->why) : std::nullopt;
    };
    std::vector<UniqueFd> open;
    open.push_back(subscribed(streams, 1));
    open.push_back(subscribed(streams, 1));
    EXPECT_EQ(refusal(streams.subscribe(1)), EventStreams::Refusal::Busy) << "a third for one";
    open.push_back(subscribed(streams, 2));
    EXPECT_EQ(refusal(streams.subscribe(3)), EventStreams::Refusal::Busy) << "a fourth in all";
    // A closed stream frees its place once the helper notices.
    open.erase(open.begin());
    ASSERT_TRUE(waitFor([&] { return streams.subscribers() == 2; }, 5000));
    EXPECT_FALSE(refusal(streams.subscribe(1)));
}

TEST_F(Streams, ASourceThatCannotStartIsSaidAndNotKept) {
    script->startAs = {false, QStringLiteral("fake"), QStringLiteral("no BPF here")};
    struct Case {
        const char* what;
        EventStreams::SourceFactory factory;
        QString text;
    };
    const std::vector<Case> cases = {
        {"a source that does not start", factory(), QStringLiteral("no BPF here")},
        {"no source", {}, QStringLiteral("this helper has no kernel event source")},
        {"a factory that gives none", [] { return nullptr; },
         QStringLiteral("this helper has no kernel event source")},
    };
    for (const Case& c : cases) {
        EventStreams streams(c.factory, {});
        const auto s = streams.subscribe(1000);
        const auto* r = std::get_if<EventStreams::Refused>(&s);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->why, EventStreams::Refusal::Failed) << c.what;
        EXPECT_EQ(r->text, c.text) << c.what;
        EXPECT_EQ(streams.subscribers(), 0) << c.what;
        EXPECT_EQ(script->live(), 0) << c.what;
    }
}
