/*
 * Checks, against the kernel's own socket tables, which user KernelSocketOwners reports for the
 * far end of a loopback TCP connection and for the listener a still-queued connection waits on.
 * The first test makes real connections in both lookup modes, on an IPv4 and a dual-stack
 * listener, and, when run as root, also with the server or the client made as user 65534, so that
 * an answer naming the wrong side's owner shows. It checks the answers before the accept, after
 * it, and after the client closes. The second test writes made-up tcp and tcp6 tables into a
 * temporary folder and reads them in text-only mode, using a real client socket only for the
 * addresses to look up.
 */
#include "platform/net/KernelSocketOwners.h"

#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelimor::platform;

namespace {

// Owns one descriptor and closes it when destroyed or reset. Moving leaves the source at -1, so
// only one Descriptor ever closes a given fd.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) {
            ::close(fd);
        }
        // With -1 stored, a second reset, or the destructor after a reset, closes nothing.
        fd = -1;
    }
    int fd;
};

// The kernel gives a new socket the file-system user of the thread that creates it (for an accepted
// socket, of the thread that accepts it), so a test running as root makes another user's sockets by
// switching only its own thread's file-system user for the call.
template <typename Make> Descriptor as(uid_t uid, Make make) {
    // With no switch needed, the helper also works for a test that is not running as root.
    if (uid == ::geteuid()) {
        return make();
    }
    // setfsuid returns the previous file-system user, which is put back right after `make`, so
    // later sockets on this thread are the test's own again.
    const uid_t before = static_cast<uid_t>(::setfsuid(uid));
    Descriptor made = make();
    ::setfsuid(before);
    return made;
}

// Returns the port the kernel picked, in host order. It reads the IPv6 field as well because the
// dual-stack listener is AF_INET6, while connectedTo is always IPv4.
std::uint16_t localPort(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in &>(address).sin_port
                                              : reinterpret_cast<sockaddr_in6 &>(address).sin6_port);
}

// Listens on 127.0.0.1, or on [::] taking IPv4 connections as well.
Descriptor listening(bool dualStack) {
    Descriptor fd(::socket(dualStack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (dualStack) {
        // With V6ONLY off, the [::] listener also accepts the IPv4 connections that connectedTo
        // makes.
        const int off = 0;
        ::setsockopt(fd.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        // The zeroed address is [::] with port 0, so the kernel picks a free port, which localPort
        // then reads.
        EXPECT_EQ(::bind(fd.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }
    // A backlog of 4 is plenty: each listener gets one connection.
    EXPECT_EQ(::listen(fd.fd, 4), 0);
    return fd;
}

Descriptor connectedTo(std::uint16_t port) {
    Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    return fd;
}

TEST(KernelSocketOwnersTest, FindsTheOwnerOfEachEndAndTheListenerBeforeItAccepts) {
    const uid_t self = ::geteuid();
    struct Owners {
        uid_t server;
        uid_t client;
    };
    // The same-user case always runs. Root adds cases where only one side belongs to 65534.
    std::vector<Owners> owners = {{self, self}};
    if (self == 0) {
        // A user with no entry in the password database is as good as any: the table holds numbers.
        owners.push_back({65534, self});
        owners.push_back({self, 65534});
    }
    for (const auto lookup :
         {KernelSocketOwners::Lookup::diagnosticsThenText, KernelSocketOwners::Lookup::textOnly}) {
        // One table per mode is queried again after each change, so every answer has to reflect
        // the kernel's state at the time of the call.
        const KernelSocketOwners table(lookup);
        for (const bool dualStack : {false, true}) {
            for (const Owners &o : owners) {
                SCOPED_TRACE(::testing::Message()
                             << "text only " << (lookup == KernelSocketOwners::Lookup::textOnly)
                             << ", dual stack " << dualStack << ", server " << o.server << ", client "
                             << o.client);
                Descriptor listener = as(o.server, [&] { return listening(dualStack); });
                // The client connects to whatever port the listener was given.
                Descriptor client = as(o.client, [&] { return connectedTo(localPort(listener.fd)); });

                // Still in the listener's queue: no process holds the listener's end yet.
                EXPECT_EQ(table.peerOwner(client.fd), std::nullopt);
                // Before the accept, only the listener on the client's destination port can name
                // the server's owner.
                EXPECT_EQ(table.listenerOwner(client.fd), o.server);

                Descriptor accepted = as(o.server, [&] {
                    return Descriptor(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
                });
                ASSERT_GE(accepted.fd, 0);
                // Once accepted, the server's end belongs to a process, and both lookups give the
                // server's owner.
                EXPECT_EQ(table.peerOwner(client.fd), o.server);
                EXPECT_EQ(table.listenerOwner(client.fd), o.server);
                // Looking from the accepted end, the far end is the client, so its owner comes
                // back.
                EXPECT_EQ(table.peerOwner(accepted.fd), o.client);

                // Closed: the client's end lingers in the table but belongs to no process.
                client.reset();
                // The accepted socket still stands, but its peer no longer belongs to any process.
                EXPECT_EQ(table.peerOwner(accepted.fd), std::nullopt);
            }
        }
    }
}

// One row of the text table: `local` and `remote` as four IPv4 bytes each, written the way the
// kernel writes them (the address's 32-bit word as the number it is in memory).
std::string row(std::array<std::uint8_t, 4> local, std::uint16_t localPort,
                std::array<std::uint8_t, 4> remote, std::uint16_t remotePort, int state, uid_t uid,
                unsigned long inode) {
    // The memcpy keeps the bytes in memory order. On little-endian, {127, 0, 0, 1} reads as
    // 0x0100007F and prints "0100007F", the form the "not a row" case spells out by hand.
    const auto word = [](std::array<std::uint8_t, 4> bytes) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data(), 4);
        return value;
    };
    char line[256];
    // The fields are, in order: slot, local and remote address:port, state, queues, timer,
    // retransmits, uid, timeout, inode, then fixed values.
    std::snprintf(line, sizeof line,
                  "   0: %08X:%04X %08X:%04X %02X 00000000:00000000 00:00000000 00000000 %5u        0 %lu 1 "
                  "0000000000000000 100 0 0 10 0\n",
                  word(local), localPort, word(remote), remotePort, state, uid, inode);
    return line;
}

// The same for tcp6, with an IPv4-mapped or the unspecified address.
std::string row6(bool mapped, std::array<std::uint8_t, 4> ipv4, std::uint16_t port, int state, uid_t uid) {
    std::array<std::uint8_t, 16> bytes{};
    if (mapped) {
        // The mapped form ::ffff:a.b.c.d has 0xFF in bytes 10 and 11 and the IPv4 bytes in 12 to
        // 15. Unmapped, all 16 bytes stay zero, which is [::].
        bytes[10] = bytes[11] = 0xFF;
        std::memcpy(bytes.data() + 12, ipv4.data(), 4);
    }
    std::string address;
    // Each of the four 32-bit words is printed as it sits in memory, the same way row prints the
    // IPv4 word.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + 4 * i, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", value);
        address += hex;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "   0: %s:%04X 00000000000000000000000000000000:0000 %02X 00000000:00000000 00:00000000 "
                  "00000000 %5u        0 4242 1 0000000000000000 100 0 0 10 0\n",
                  address.c_str(), port, state, uid);
    return line;
}

TEST(KernelSocketOwnersTest, TextFormPrefersTheListenerBoundToTheAddress) {
    Descriptor listener = listening(false);
    const std::uint16_t port = localPort(listener.fd);
    Descriptor client = connectedTo(port);
    // The client's own port is needed to build the established row that matches this exact
    // connection.
    const std::uint16_t clientPort = localPort(client.fd);

    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    const std::array<std::uint8_t, 4> loopback{127, 0, 0, 1}, any{0, 0, 0, 0}, other{127, 0, 0, 2};
    // These are the state numbers the table carries, printed by row as 01 and 0A.
    constexpr int established = 1, listen = 10;
    struct Case {
        const char *what;
        std::string tcp;
        std::string tcp6;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        {"bound to the address", row(loopback, port, any, 0, listen, 1001, 7), "", 1001},
        {"bound to the address beats every address",
         row(any, port, any, 0, listen, 1002, 7) + row(loopback, port, any, 0, listen, 1001, 7),
         row6(false, any, port, listen, 1003), 1001},
        {"[::] takes IPv4 too", "", row6(false, any, port, listen, 1003), 1003},
        {"mapped address", "", row6(true, loopback, port, listen, 1004), 1004},
        {"every address twice, owners disagree", row(any, port, any, 0, listen, 1002, 7),
         row6(false, any, port, listen, 1003), std::nullopt},
        {"another address or port",
         row(other, port, any, 0, listen, 1005, 7) + row(loopback, port + 1, any, 0, listen, 1005, 7), "",
         std::nullopt},
        {"the accepted end wins",
         row(loopback, port, any, 0, listen, 1001, 7) +
             row(loopback, port, loopback, clientPort, established, 1006, 8),
         "", 1006},
        {"the queued end has no owner yet",
         row(loopback, port, any, 0, listen, 1001, 7) +
             row(loopback, port, loopback, clientPort, established, 0, 0),
         "", 1001},
        {"not a row", "   0: 0100007F:" + std::to_string(port) + " 00000000:0000 0A 1001 7\n", "",
         std::nullopt},
        {"no table", "", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pelimor::testing::TempFolder folder;
        if (!c.tcp.empty()) {
            std::ofstream(folder.path() / "tcp") << heading << c.tcp;
        }
        if (!c.tcp6.empty()) {
            std::ofstream(folder.path() / "tcp6") << heading << c.tcp6;
        }
        // Given a folder, the text-only table reads tcp and tcp6 from it, so the owner can come
        // only from the rows written above.
        const KernelSocketOwners table(KernelSocketOwners::Lookup::textOnly, folder.path());
        EXPECT_EQ(table.listenerOwner(client.fd), c.owner);
    }
}

} // namespace
