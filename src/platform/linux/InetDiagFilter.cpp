#include "InetDiagFilter.h"

#include <cstring>
#include <vector>

#include <linux/inet_diag.h>
#include <sys/socket.h>

namespace zw::platform {
namespace {

// The kernel runs the filter op by op: a true condition moves on by `yes` bytes, a false one
// by `no`; the socket is taken when the run ends exactly at the end, and left out when it
// jumps 4 bytes past it. Every op must lie on the chain of `yes` steps from the start.

std::uint16_t opAt(const QByteArray& code, int offset, int field) {
    inet_diag_bc_op op{};
    std::memcpy(&op, code.constData() + offset, sizeof op);
    return field == 0 ? op.yes : op.no;
}

void appendOp(QByteArray& code, std::uint8_t what, int yes, int no) {
    inet_diag_bc_op op{};
    op.code = what;
    op.yes = std::uint8_t(yes);
    op.no = std::uint16_t(no);
    code.append(reinterpret_cast<const char*>(&op), sizeof op);
}

QByteArray portEquals(std::uint16_t port) {
    // The port is held in the `no` field of a second op.
    QByteArray code;
    appendOp(code, INET_DIAG_BC_S_EQ, 8, 12);
    appendOp(code, 0, 0, port);
    return code;
}

QByteArray remoteEquals(const NetAddress& address) {
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const bool v4 = std::memcmp(address.data(), mapped, sizeof mapped) == 0;
    const int addrLen = v4 ? 4 : 16;
    const int len = int(sizeof(inet_diag_bc_op) + sizeof(inet_diag_hostcond)) + addrLen;
    QByteArray code;
    appendOp(code, INET_DIAG_BC_D_COND, len, len + 4);
    inet_diag_hostcond cond{};
    cond.family = v4 ? AF_INET : AF_INET6;
    cond.prefix_len = std::uint8_t(addrLen * 8);
    cond.port = -1;
    code.append(reinterpret_cast<const char*>(&cond), sizeof cond);
    code.append(reinterpret_cast<const char*>(address.data() + (v4 ? 12 : 0)), addrLen);
    return code;
}

// a or b: when a fails it jumps to b; when it holds, a jump op skips b.
QByteArray anyOf(const std::vector<QByteArray>& parts) {
    QByteArray code = parts.back();
    for (auto it = parts.rbegin() + 1; it != parts.rend(); ++it) {
        QByteArray joined = *it;
        appendOp(joined, INET_DIAG_BC_JMP, 4, int(code.size()) + 4);
        joined += code;
        code = joined;
    }
    return code;
}

// a and b: the jumps by which a leaves a socket out are stretched over b.
QByteArray allOf(QByteArray a, const QByteArray& b) {
    int offset = 0;
    while (offset < a.size()) {
        const int rest = int(a.size()) - offset;
        if (opAt(a, offset, 1) == rest + 4) {
            inet_diag_bc_op op{};
            std::memcpy(&op, a.constData() + offset, sizeof op);
            op.no = std::uint16_t(op.no + b.size());
            std::memcpy(a.data() + offset, &op, sizeof op);
        }
        offset += opAt(a, offset, 0);
    }
    return a + b;
}

} // namespace

QByteArray inetDiagPortAndRemoteFilter(const std::set<std::uint16_t>& ports,
                                       const std::set<NetAddress>& remotes) {
    if (ports.empty())
        return {};
    std::vector<QByteArray> portParts;
    portParts.reserve(ports.size());
    for (std::uint16_t port : ports)
        portParts.push_back(portEquals(port));
    QByteArray onPorts = anyOf(portParts);
    // Past a few hundred addresses the jumps would outgrow their 16 bits: the ports alone.
    if (remotes.empty() || remotes.size() > 256)
        return onPorts;
    std::vector<QByteArray> remoteParts;
    remoteParts.reserve(remotes.size());
    for (const NetAddress& address : remotes)
        remoteParts.push_back(remoteEquals(address));
    return allOf(onPorts, anyOf(remoteParts));
}

} // namespace zw::platform
