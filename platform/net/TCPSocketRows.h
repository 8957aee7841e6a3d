#pragma once
// The text form of the kernel's TCP socket table (/proc/net/tcp and /proc/net/tcp6).

#include "platform/net/SocketOwners.h"

#include <string_view>
#include <vector>

namespace pelimor::platform {

struct TCPSocketRow {
    /// The state's number as the kernel writes it (1 established, 10 listening, …).
    static constexpr int listening = 0x0A;

    TCPEndpoint local;
    TCPEndpoint remote;
    int state = 0;
    uid_t uid = 0;
    /// The socket's inode; 0 when no process holds the socket.
    unsigned long inode = 0;

    bool operator==(const TCPSocketRow &) const = default;
};

/// The rows of one table file, in order. The heading and any line that does not read as a row are
/// skipped. Addresses are written as the kernel keeps them, in 32-bit words of the machine's own
/// byte order: "0100007F" is 127.0.0.1 on a little-endian machine.
std::vector<TCPSocketRow> parseTCPSocketRows(std::string_view text);

} // namespace pelimor::platform
