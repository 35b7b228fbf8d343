#include "SockStatMark.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// The value after " key " on the line that starts with prefix; nullopt when missing.
std::optional<std::int64_t> field(QByteArrayView text, QByteArrayView prefix, QByteArrayView key) {
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(at, end - at);
        at = end + 1;
        if (!line.startsWith(prefix))
            continue;
        // Fields are "name value" pairs separated by single spaces.
        qsizetype pos = prefix.size();
        while (pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            qsizetype nameEnd = line.indexOf(' ', pos);
            if (nameEnd < 0)
                return std::nullopt;
            const QByteArrayView name = line.sliced(pos, nameEnd - pos);
            qsizetype valueEnd = line.indexOf(' ', nameEnd + 1);
            if (valueEnd < 0)
                valueEnd = line.size();
            const QByteArrayView value = line.sliced(nameEnd + 1, valueEnd - nameEnd - 1);
            if (name == key) {
                bool ok = false;
                const std::int64_t v = value.toLongLong(&ok);
                return ok ? std::optional(v) : std::nullopt;
            }
            pos = valueEnd;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

int openProc(const char* path) {
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

// The file's text from its start; the kernel writes it anew for every read at offset 0.
QByteArrayView readAll(int fd, char* buffer, std::size_t size) {
    if (fd < 0)
        return {};
    ssize_t n;
    do
        n = ::pread(fd, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 ? QByteArrayView(buffer, n) : QByteArrayView();
}

} // namespace

std::optional<TcpChangeMark> parseSockStat(QByteArrayView v4, QByteArrayView v6) {
    const auto inuse = field(v4, "TCP:", "inuse");
    const auto tw = field(v4, "TCP:", "tw");
    if (!inuse || !tw)
        return std::nullopt;
    TcpChangeMark mark;
    // A UDP socket is counted once it is bound, as it enters the dumped table.
    mark.counters = {*inuse, *tw, field(v6, "TCP6:", "inuse").value_or(0),
                     field(v4, "UDP:", "inuse").value_or(0),
                     field(v6, "UDP6:", "inuse").value_or(0)};
    return mark;
}

// Opened once: the files name the namespace the program started in, as the dump's socket does.
SockStatMark::SockStatMark()
    : v4_(openProc("/proc/net/sockstat")), v6_(openProc("/proc/net/sockstat6")) {}

SockStatMark::~SockStatMark() {
    if (v4_ >= 0)
        ::close(v4_);
    if (v6_ >= 0)
        ::close(v6_);
}

std::optional<TcpChangeMark> SockStatMark::read() {
    // Both files are a few hundred bytes.
    char a[1024], b[1024];
    const QByteArrayView v4 = readAll(v4_, a, sizeof a);
    if (v4.isEmpty())
        return std::nullopt;
    return parseSockStat(v4, readAll(v6_, b, sizeof b));
}

} // namespace zw::platform
