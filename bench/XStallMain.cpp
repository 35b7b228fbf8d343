// How long a windowed program's UI thread keeps the user waiting, seen from the X server:
// the round trip of a _NET_WM_PING sent to its main window (the toolkit answers it from the
// UI thread's event handling), taken every few milliseconds for a span of seconds, against
// the same round trip to an idle Qt window started by this program in the same run. Also
// counts the program's alert windows on screen and its CPU time over the span.
//
//   zw_bench_x_stall --pid PID [--seconds 60] [--every-ms 100] [--alert-title TITLE]
// Run under an X server without a window manager (Xvfb), after the program has shown its
// window.
#include <QApplication>
#include <QLabel>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// xcb hands out replies and events as malloc'ed blocks that the caller must release with free, not
// delete.
template <typename T> using XReply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply is fine here: unique_ptr does not call its deleter for null, so callers only test
// the result.
template <typename T> XReply<T> owned(T* p) {
    return XReply<T>(p, &std::free);
}

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
    // The 0 is only_if_exists, so a name the server has not met yet is created rather than
    // refused. Waiting for the reply makes this a blocking round trip.
    auto r = owned(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The defaults double as "not known": pid stays 0 when the window carries no usable process id,
// and area stays 0 when its geometry could not be read.
struct TopWindow {
    xcb_window_t id = 0;
    long pid = 0;
    std::string title;
    int area = 0;
};

// The mapped windows straight under the root (no window manager reparents them).
std::vector<TopWindow> topWindows(xcb_connection_t* x, xcb_window_t root) {
    // The atoms are asked for on the first call only; they keep their values for as long as the X
    // server runs.
    static const xcb_atom_t pidAtom = atom(x, "_NET_WM_PID");
    static const xcb_atom_t nameAtom = atom(x, "_NET_WM_NAME");
    static const xcb_atom_t utf8 = atom(x, "UTF8_STRING");
    std::vector<TopWindow> out;
    auto tree = owned(xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr));
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t w = children[i];
        auto attrs =
            owned(xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, w), nullptr));
        // A window can be destroyed between the tree query and this one, which gives a null reply;
        // it is skipped like an unmapped window.
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        TopWindow t;
        t.id = w;
        // Lengths in the request count 32-bit units, while the value length of the reply counts
        // bytes: one unit asked for, 4 bytes expected.
        auto pid = owned(xcb_get_property_reply(
            x, xcb_get_property(x, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (pid && xcb_get_property_value_length(pid.get()) == 4)
            t.pid = long(*static_cast<std::uint32_t*>(xcb_get_property_value(pid.get())));
        // 256 units allow up to 1024 bytes of title. The value is not null-terminated, so the
        // string is built from its length.
        auto name = owned(
            xcb_get_property_reply(x, xcb_get_property(x, 0, w, nameAtom, utf8, 0, 256), nullptr));
        if (name)
            t.title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                           std::size_t(xcb_get_property_value_length(name.get())));
        auto geometry = owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, w), nullptr));
        if (geometry)
            t.area = int(geometry->width) * int(geometry->height);
        out.push_back(t);
    }
    return out;
}

// The largest window of pid not titled as an alert: its main window.
std::optional<xcb_window_t> mainWindowOf(const std::vector<TopWindow>& windows, long pid,
                                         const std::string& alertTitle) {
    // The strict comparison keeps the first of equally large windows. The pointer refers into the
    // caller's vector, so only the id is handed back.
    const TopWindow* best = nullptr;
    for (const TopWindow& w : windows)
        if (w.pid == pid && w.title != alertTitle && (!best || w.area > best->area))
            best = &w;
    return best ? std::optional(best->id) : std::nullopt;
}

double cpuSecondsOf(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last closing one. A process that has gone gives empty text and 0.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skipping the parenthesis and the space makes the state letter field 0; user and system time
    // are then fields 11 and 12, both in clock ticks. At 100 ticks a second, 200 + 50 ticks give
    // 2.5 s.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 0; i < 13 && rest >> field; ++i) {
        if (i == 11)
            utime = std::stoll(field);
        if (i == 12)
            stime = std::stoll(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

struct Pinger {
    xcb_connection_t* x;
    xcb_window_t root;
    xcb_atom_t protocols;
    xcb_atom_t ping;

    // Only queues the event; nothing is sure to leave until the caller flushes. With an empty
    // event mask the server delivers it to the client that created the window.
    void send(xcb_window_t to, std::uint32_t serial) const {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = to;
        e.type = protocols;
        e.data.data32[0] = ping;
        e.data.data32[1] = serial; // the timestamp field, echoed back
        e.data.data32[2] = to;
        xcb_send_event(x, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    }
};

// Round-trip times in milliseconds, kept in order of arrival; at() sorts a copy on each call.
struct Figures {
    std::vector<double> ms;
    // Takes q from 0 to 1 and rounds the position down: with 600 samples, 0.99 * 599 = 593.01
    // picks index 593, and 1.0 picks the largest. Without samples the result is 0.
    double at(double q) const {
        if (ms.empty())
            return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[std::size_t(q * double(s.size() - 1))];
    }
};

// Runs in a process of its own, so its event loop shares nothing with the measuring loop; it runs
// until the parent sends SIGTERM.
int peerMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("idle peer"));
    label.setWindowTitle(QStringLiteral("zw idle peer"));
    label.resize(200, 60);
    label.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // Must come before option parsing, since the program starts itself again with this one
    // argument and no --pid.
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return peerMain(argc, argv);
    long pid = 0;
    int seconds = 60;
    int everyMs = 100;
    std::string alertTitle = "Zelk Monitor";
    // Options are read as flag and value pairs: an unknown flag is skipped along with its value,
    // and a last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--pid")
            pid = std::atol(argv[i + 1]);
        else if (flag == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (flag == "--every-ms")
            everyMs = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--alert-title")
            alertTitle = argv[i + 1];
    }
    // atol gives 0 for text that is no number, so that ends here too.
    if (pid <= 0) {
        std::fprintf(stderr, "usage: %s --pid PID [--seconds S] [--every-ms MS]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for rather
    // than tested as null.
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X server (DISPLAY)\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // The toolkit answers a ping by sending it to the root for a window manager's eyes
    // (structure-notify and substructure-redirect selectors; the latter is the manager's).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Without this selection the server would not pass the answers sent to the root on to this
    // connection. It also brings unrelated root events, which the loop below filters out.
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    const Pinger pinger{x, root, atom(x, "WM_PROTOCOLS"), atom(x, "_NET_WM_PING")};

    // exec keeps the process id, so the id returned by fork is also the one the peer's window will
    // carry, and mainWindowOf can find it.
    const pid_t peerPid = ::fork();
    if (peerPid == 0) {
        ::execl("/proc/self/exe", argv[0], "--peer", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<xcb_window_t> program;
    std::optional<xcb_window_t> peer;
    // 300 tries with 100 ms between them wait about 30 s. Both windows are looked up in the same
    // snapshot on each pass.
    for (int i = 0; i < 300 && (!program || !peer); ++i) {
        const auto windows = topWindows(x, root);
        program = mainWindowOf(windows, pid, alertTitle);
        peer = mainWindowOf(windows, peerPid, alertTitle);
        if (!program || !peer)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!program || !peer) {
        std::fprintf(stderr, "no window of %s shown\n", program ? "the peer" : "the program");
        ::kill(peerPid, SIGTERM);
        return 1;
    }

    // Send times of unanswered pings by serial; each map holds at most one entry, because a new
    // ping goes out only when its map is empty.
    std::map<std::uint32_t, Clock::time_point> sentToProgram;
    std::map<std::uint32_t, Clock::time_point> sentToPeer;
    Figures programMs;
    Figures peerMs;
    int alertsMax = 0;
    int alertsNow = 0;
    // One counter serves both windows, so a serial belongs to one map only: the first pass sends 1
    // to the program and 2 to the peer.
    std::uint32_t serial = 1;
    // Read once the window is up, so the program's start-up work is left out of its CPU figure.
    const double cpuBefore = cpuSecondsOf(pid);
    const auto start = Clock::now();
    auto nextPing = start;
    auto nextCount = start;
    const auto end = start + std::chrono::seconds(seconds);
    const int fd = xcb_get_file_descriptor(x);
    while (Clock::now() < end) {
        const auto now = Clock::now();
        if (now >= nextPing) {
            // One question at a time to each: a stalled program is not sent a queue of them.
            if (sentToProgram.empty()) {
                // A stall therefore adds one long sample, not many: 3 s without an answer at the
                // default interval gives one value near 3000 ms instead of some 30.
                sentToProgram[serial] = now;
                pinger.send(*program, serial++);
            }
            if (sentToPeer.empty()) {
                sentToPeer[serial] = now;
                pinger.send(*peer, serial++);
            }
            xcb_flush(x);
            // Counted from this pass, not from the planned time, so a late pass is not followed by
            // a burst to catch up.
            nextPing = now + std::chrono::milliseconds(everyMs);
        }
        // Alerts are sampled once a second, so one that opens and closes between two counts is not
        // seen.
        if (now >= nextCount) {
            alertsNow = 0;
            for (const TopWindow& w : topWindows(x, root))
                alertsNow += w.pid == pid && w.title == alertTitle;
            alertsMax = std::max(alertsMax, alertsNow);
            nextCount = now + std::chrono::seconds(1);
        }
        fd_set in;
        FD_ZERO(&in);
        FD_SET(fd, &in);
        // select changes both the set and the timeout, so they are set up anew on each pass. The 5
        // ms limit also matters because topWindows may already have read events into xcb's queue,
        // where select cannot see them; the queue is drained whatever select returns.
        timeval wait{0, 5000};
        ::select(fd + 1, &in, nullptr, nullptr, &wait);
        while (xcb_generic_event_t* raw = xcb_poll_for_event(x)) {
            auto e = owned(raw);
            // The top bit marks events made by a client with SendEvent, as the answers are: 161 &
            // 0x7f = 33, the client message type.
            if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
            if (m->data.data32[0] != pinger.ping)
                continue;
            const auto answered = Clock::now();
            // The echoed serial alone tells whose answer this is; a serial found in neither map is
            // ignored.
            for (auto* sent : {&sentToProgram, &sentToPeer}) {
                auto it = sent->find(m->data.data32[1]);
                if (it == sent->end())
                    continue;
                const double ms =
                    std::chrono::duration<double, std::milli>(answered - it->second).count();
                (sent == &sentToProgram ? programMs : peerMs).ms.push_back(ms);
                // Emptying the map is what allows the next ping to this window.
                sent->erase(it);
            }
        }
    }
    // Measured rather than taken from the option, since the last pass can run past the planned
    // end.
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSecondsOf(pid) - cpuBefore;
    // A question still unanswered at the end counts with the time it has waited so far.
    for (const auto& [s, t] : sentToProgram)
        programMs.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    ::kill(peerPid, SIGTERM);
    ::waitpid(peerPid, nullptr, 0);
    xcb_disconnect(x);
    std::printf("span %.0f s, one ping every %d ms to each window\n", span, everyMs);
    std::printf("program: %zu round trips, median %.2f ms, p99 %.2f ms, max %.1f ms\n",
                programMs.ms.size(), programMs.at(0.5), programMs.at(0.99), programMs.at(1.0));
    std::printf("idle Qt peer: %zu round trips, median %.2f ms, p99 %.2f ms, max %.1f ms\n",
                peerMs.ms.size(), peerMs.at(0.5), peerMs.at(0.99), peerMs.at(1.0));
    // The second number is from the last one-second count, not from a fresh look at the screen.
    std::printf("alert windows on screen: at most %d, at the end %d\n", alertsMax, alertsNow);
    // Relative to one core: 1.5 s of CPU over 60 s prints 2.50 %, and a program busy on several
    // cores can exceed 100 %.
    std::printf("program CPU: %.2f s, %.2f %% of one core\n", cpu, cpu / span * 100);
    return 0;
}
