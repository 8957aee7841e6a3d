#pragma once
// Socket owners from the kernel's socket table.
//
// The table is asked through sock_diag (a netlink socket of the NETLINK_SOCK_DIAG family), which
// looks up exactly the one socket asked for; where the kernel offers no sock_diag, its text form
// under /proc/net ("tcp" and "tcp6") is searched instead. Both see the sockets of this network
// namespace only, and give user ids as this process's user namespace sees them.
//
// Plain C library only: the hook tool links this for every hook event.

#include "platform/net/SocketOwners.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace pelimor::platform {

class KernelSocketOwners final : public SocketOwners {
public:
    enum class Lookup {
        /// sock_diag, and the text form when sock_diag gives no answer.
        diagnosticsThenText,
        /// The text form alone.
        textOnly,
    };

    explicit KernelSocketOwners(Lookup lookup = Lookup::diagnosticsThenText,
                                std::filesystem::path procNet = "/proc/net");
    ~KernelSocketOwners() override;
    KernelSocketOwners(const KernelSocketOwners &) = delete;
    KernelSocketOwners &operator=(const KernelSocketOwners &) = delete;

    std::optional<uid_t> peerOwner(int connectedSocket) const override;
    std::optional<uid_t> listenerOwner(int connectedSocket) const override;
    /// `peerOwner` for a connection whose ends the caller knows already (a listener knows its own
    /// address, and accepting gives the peer's), without asking the socket for them again.
    std::optional<uid_t> peerOwner(const TCPEndpoint &local, const TCPEndpoint &peer) const;

    /// The socket a process holds at the other end of a connection: its owner and inode number.
    struct PeerSocket {
        uid_t uid = 0;
        std::uint64_t inode = 0;
    };
    /// As `peerOwner`, with the socket's inode, which names the socket among a process's descriptors.
    std::optional<PeerSocket> peerSocket(const TCPEndpoint &local, const TCPEndpoint &peer) const;

    /// The sockets that keep 127.0.0.1:`port` from being bound, by inode: those on that port of
    /// 127.0.0.1 or of every address (IPv4 or IPv6), listening or connected, that a process holds.
    std::vector<std::uint64_t> socketsOnLoopbackPort(std::uint16_t port) const;

private:
    struct Entry {
        uid_t uid = 0;
        /// Whether a process holds the socket (it has an inode).
        bool held = false;
        std::uint64_t inode = 0;
    };

    /// The socket whose own end is `local` and whose other end is `remote`.
    std::optional<Entry> connection(const TCPEndpoint &local, const TCPEndpoint &remote) const;
    /// The listening socket that takes new connections to `local` from `from`.
    std::optional<Entry> listener(const TCPEndpoint &local, const TCPEndpoint &from) const;

    std::optional<Entry> connectionInText(const TCPEndpoint &local, const TCPEndpoint &remote) const;
    std::optional<Entry> listenerInText(const TCPEndpoint &local) const;

    std::filesystem::path procNet;
    /// The sock_diag socket; -1 for the text form alone, or when the kernel has no sock_diag.
    int netlink = -1;
    /// Numbers the lookups, so that each takes its own answer.
    mutable std::uint32_t sequence = 0;
};

} // namespace pelimor::platform
