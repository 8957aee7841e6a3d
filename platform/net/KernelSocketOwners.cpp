#include "platform/net/KernelSocketOwners.h"

#include "platform/io/OwnedFd.h"
#include "platform/net/TCPSocketRows.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {

std::optional<TCPEndpoint> endpointOf(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? ::getpeername(fd, generic, &size) : ::getsockname(fd, generic, &size)) != 0) {
        return std::nullopt;
    }
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &in.sin_addr, 4);
        return TCPEndpoint::ipv4(bytes, ntohs(in.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
        TCPEndpoint endpoint;
        std::memcpy(endpoint.address.data(), &in6.sin6_addr, 16);
        endpoint.port = ntohs(in6.sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

struct Diagnosis {
    int state = 0;
    std::uint16_t port = 0;
    std::uint16_t remotePort = 0;
    uid_t uid = 0;
    bool held = false;
    std::uint64_t inode = 0;
};

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// A sock_diag request about TCP sockets of `family` in any state; the caller fills in which ones.
DiagRequest tcpRequest(std::uint16_t flags, std::uint32_t sequence, std::uint8_t family) {
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = flags;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    return request;
}

// Sends `request` to the kernel over the sock_diag socket `netlink`; false when it did not go whole.
bool sendToKernel(int netlink, const DiagRequest &request) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof request);
}

// One exact lookup on the sock_diag socket `netlink`: the socket whose own end is `local` and whose
// other end is `remote`. The kernel answers it as it would route a packet from `remote` to `local`,
// so a lookup that matches no connection gives the listener that a new connection to `local` would
// reach.
std::optional<Diagnosis> diagnose(int netlink, std::uint32_t sequence, const TCPEndpoint &local,
                                  const TCPEndpoint &remote) {
    const bool ipv4 = local.isIPv4() && remote.isIPv4();
    DiagRequest request = tcpRequest(NLM_F_REQUEST, sequence, ipv4 ? AF_INET : AF_INET6);
    request.body.id.idiag_sport = htons(local.port);
    request.body.id.idiag_dport = htons(remote.port);
    const std::size_t skip = ipv4 ? 12 : 0;
    std::memcpy(request.body.id.idiag_src, local.address.data() + skip, 16 - skip);
    std::memcpy(request.body.id.idiag_dst, remote.address.data() + skip, 16 - skip);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!sendToKernel(netlink, request)) {
        return std::nullopt;
    }
    // The kernel answers while it handles the request, so the answer is queued by now; nothing here
    // ever waits for it. Answers to earlier lookups that were left unread are passed over.
    for (;;) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t received = ::recv(netlink, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return std::nullopt;
        }
        long left = received;
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != sequence) {
                continue;
            }
            // An error message: no such socket, or no sock_diag for this family in the kernel.
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                return std::nullopt;
            }
            inet_diag_msg answer;
            std::memcpy(&answer, NLMSG_DATA(message), sizeof answer);
            return Diagnosis{answer.idiag_state, ntohs(answer.id.idiag_sport), ntohs(answer.id.idiag_dport),
                             answer.idiag_uid,   answer.idiag_inode != 0,      answer.idiag_inode};
        }
    }
}

std::optional<std::string> readTable(const std::filesystem::path &path) {
    const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return std::nullopt;
    }
    // A machine with a hundred thousand connections writes some 15 MB; beyond this it is no table.
    constexpr std::size_t longest = 64u << 20;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > longest) {
                return std::nullopt;
            }
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

// How surely a listener bound to `bound` takes connections to `local`: 2 when bound to that very
// address, 1 when bound to every address, 0 not at all.
int rank(const TCPEndpoint &bound, const TCPEndpoint &local) {
    if (bound.address == local.address) {
        return 2;
    }
    // [::] takes IPv4 connections too unless it is IPv6-only, which the text form does not show.
    static constexpr std::array<std::uint8_t, 16> anyIPv6{};
    static const TCPEndpoint anyIPv4 = TCPEndpoint::ipv4({0, 0, 0, 0}, 0);
    return bound.address == anyIPv6 || (local.isIPv4() && bound.address == anyIPv4.address) ? 1 : 0;
}

// Whether a socket bound to `local` keeps 127.0.0.1:`port` from being bound.
bool blocksLoopbackPort(const TCPEndpoint &local, std::uint16_t port) {
    static constexpr std::array<std::uint8_t, 16> anyIPv6{};
    return local.port == port && (local == TCPEndpoint::ipv4({127, 0, 0, 1}, port) ||
                                  local == TCPEndpoint::ipv4({0, 0, 0, 0}, port) || local.address == anyIPv6);
}

// Every TCP socket of `family` through a sock_diag dump, each handed to `take` with its own end and
// inode; false when the kernel gave no complete dump.
template <typename Take> bool dumpSockets(std::uint8_t family, Take &&take) {
    const OwnedFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.isOpen()) {
        return false;
    }
    // The kernel answers at once; a bound on the wait keeps a misbehaving one from hanging the caller.
    const timeval limit{1, 0};
    ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!sendToKernel(netlink.get(), tcpRequest(NLM_F_REQUEST | NLM_F_DUMP, 1, family))) {
        return false;
    }
    // A dump goes on part by part as each is read; a blocking read always has the next part or the end.
    for (;;) {
        alignas(nlmsghdr) char buffer[32768];
        const ssize_t received = ::recv(netlink.get(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return false;
        }
        long left = received;
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return true;
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                return false;
            }
            inet_diag_msg answer;
            std::memcpy(&answer, NLMSG_DATA(message), sizeof answer);
            TCPEndpoint local;
            local.port = ntohs(answer.id.idiag_sport);
            if (family == AF_INET) {
                std::array<std::uint8_t, 4> bytes{};
                std::memcpy(bytes.data(), answer.id.idiag_src, 4);
                local = TCPEndpoint::ipv4(bytes, local.port);
            } else {
                std::memcpy(local.address.data(), answer.id.idiag_src, 16);
            }
            take(local, static_cast<std::uint64_t>(answer.idiag_inode));
        }
    }
}

} // namespace

std::vector<std::uint64_t> KernelSocketOwners::socketsOnLoopbackPort(std::uint16_t port) const {
    std::vector<std::uint64_t> inodes;
    const auto take = [&](const TCPEndpoint &local, std::uint64_t inode) {
        if (inode != 0 && blocksLoopbackPort(local, port)) {
            inodes.push_back(inode);
        }
    };
    if (netlink >= 0 && dumpSockets(AF_INET, take) && dumpSockets(AF_INET6, take)) {
        return inodes;
    }
    inodes.clear();
    for (const char *name : {"tcp", "tcp6"}) {
        if (const auto text = readTable(procNet / name)) {
            for (const TCPSocketRow &row : parseTCPSocketRows(*text)) {
                take(row.local, row.inode);
            }
        }
    }
    return inodes;
}

KernelSocketOwners::KernelSocketOwners(Lookup lookup, std::filesystem::path procNet)
    : procNet(std::move(procNet)) {
    // One socket for every lookup: opening one costs more than the lookup itself, and a listener
    // asks for every connection it accepts.
    if (lookup == Lookup::diagnosticsThenText) {
        netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    }
}

KernelSocketOwners::~KernelSocketOwners() {
    if (netlink >= 0) {
        ::close(netlink);
    }
}

std::optional<uid_t> KernelSocketOwners::peerOwner(int connectedSocket) const {
    const auto self = endpointOf(connectedSocket, false);
    const auto peer = endpointOf(connectedSocket, true);
    if (!self || !peer) {
        return std::nullopt;
    }
    return peerOwner(*self, *peer);
}

std::optional<uid_t> KernelSocketOwners::peerOwner(const TCPEndpoint &local, const TCPEndpoint &peer) const {
    const auto other = connection(peer, local);
    return other && other->held ? std::optional<uid_t>(other->uid) : std::nullopt;
}

std::optional<KernelSocketOwners::PeerSocket> KernelSocketOwners::peerSocket(const TCPEndpoint &local,
                                                                             const TCPEndpoint &peer) const {
    const auto other = connection(peer, local);
    if (!other || !other->held) {
        return std::nullopt;
    }
    return PeerSocket{other->uid, other->inode};
}

std::optional<uid_t> KernelSocketOwners::listenerOwner(int connectedSocket) const {
    const auto self = endpointOf(connectedSocket, false);
    const auto peer = endpointOf(connectedSocket, true);
    if (!self || !peer) {
        return std::nullopt;
    }
    if (const auto accepted = connection(*peer, *self); accepted && accepted->held) {
        return accepted->uid;
    }
    // Until the listening process accepts the connection, the kernel holds its end on the
    // listener's behalf and reports no owner for it; the listening socket has one.
    const auto listening = listener(*peer, *self);
    return listening && listening->held ? std::optional<uid_t>(listening->uid) : std::nullopt;
}

std::optional<KernelSocketOwners::Entry> KernelSocketOwners::connection(const TCPEndpoint &local,
                                                                        const TCPEndpoint &remote) const {
    if (netlink >= 0) {
        // A listener in the answer means no connection matched (see `diagnose`).
        const auto found = diagnose(netlink, ++sequence, local, remote);
        if (found && found->state != TCP_LISTEN && found->port == local.port &&
            found->remotePort == remote.port) {
            return Entry{found->uid, found->held, found->inode};
        }
    }
    return connectionInText(local, remote);
}

std::optional<KernelSocketOwners::Entry> KernelSocketOwners::listener(const TCPEndpoint &local,
                                                                      const TCPEndpoint &from) const {
    if (netlink >= 0) {
        // No connection comes from port 0, so the lookup falls through to the listener that the
        // kernel would give a new connection from `from` to, whichever address it is bound to.
        TCPEndpoint fromNoPort = from;
        fromNoPort.port = 0;
        const auto found = diagnose(netlink, ++sequence, local, fromNoPort);
        if (found && found->state == TCP_LISTEN && found->port == local.port) {
            return Entry{found->uid, found->held};
        }
    }
    return listenerInText(local);
}

std::optional<KernelSocketOwners::Entry>
KernelSocketOwners::connectionInText(const TCPEndpoint &local, const TCPEndpoint &remote) const {
    for (const char *name : {"tcp", "tcp6"}) {
        const auto text = readTable(procNet / name);
        if (!text) {
            continue;
        }
        for (const TCPSocketRow &row : parseTCPSocketRows(*text)) {
            if (row.state != TCPSocketRow::listening && row.local == local && row.remote == remote) {
                return Entry{row.uid, row.inode != 0, row.inode};
            }
        }
    }
    return std::nullopt;
}

std::optional<KernelSocketOwners::Entry> KernelSocketOwners::listenerInText(const TCPEndpoint &local) const {
    // A listener bound to the address itself takes the connection before one bound to every
    // address; the text form does not tell which IPv6 listeners take IPv4 connections, so listeners
    // of one rank that disagree on their owner leave the owner unknown.
    std::optional<Entry> best;
    int bestRank = 0;
    bool agreed = true;
    for (const char *name : {"tcp", "tcp6"}) {
        const auto text = readTable(procNet / name);
        if (!text) {
            continue;
        }
        for (const TCPSocketRow &row : parseTCPSocketRows(*text)) {
            if (row.state != TCPSocketRow::listening || row.local.port != local.port) {
                continue;
            }
            const int rowRank = rank(row.local, local);
            if (rowRank == 0 || rowRank < bestRank) {
                continue;
            }
            const Entry entry{row.uid, row.inode != 0};
            if (rowRank > bestRank) {
                best = entry;
                bestRank = rowRank;
                agreed = true;
            } else if (best->uid != entry.uid) {
                agreed = false;
            }
        }
    }
    return agreed ? best : std::nullopt;
}

} // namespace pelimor::platform
