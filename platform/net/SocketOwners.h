#pragma once
// Which user owns the other end of a TCP connection within this machine.
//
// A loopback port carries no credentials: any local user can listen on a free port or connect to a
// listening one. The kernel's socket table knows which user owns each socket, so two processes of
// one user can make sure they are talking to each other before anything private crosses.

#include <array>
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace pelimor::platform {

/// One end of a TCP connection. IPv4 addresses are held in their IPv4-mapped IPv6 form
/// (::ffff:a.b.c.d), so that a connection reaches the same endpoint whichever family reports it.
struct TCPEndpoint {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    bool operator==(const TCPEndpoint &) const = default;

    /// The endpoint for the IPv4 address `a.b.c.d` given as its four bytes.
    static TCPEndpoint ipv4(std::array<std::uint8_t, 4> bytes, std::uint16_t port);
    bool isIPv4() const;
};

class SocketOwners {
public:
    virtual ~SocketOwners() = default;

    /// The user owning the socket that a process holds at the other end of `connectedSocket`.
    /// None when no process holds that end (it still waits in a listener's queue, or its process
    /// closed it), when it is not on this machine, or when the table cannot be read.
    virtual std::optional<uid_t> peerOwner(int connectedSocket) const = 0;

    /// The user owning the listener that `connectedSocket` reached: the socket the listening
    /// process holds for this connection or, while the connection still waits in the listener's
    /// queue, the listening socket itself. None when neither is found.
    virtual std::optional<uid_t> listenerOwner(int connectedSocket) const = 0;
};

} // namespace pelimor::platform
