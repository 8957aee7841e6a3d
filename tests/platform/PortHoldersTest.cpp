/*
 * Tests finding the processes that hold a loopback TCP port, by matching the kernel's socket table
 * against each process's file descriptors. A fake /proc in a temporary folder supplies net/tcp
 * rows, per-process exe links, fd links of the form socket:[inode], and a self link. A process
 * holds the port when one of its fd links names the inode of a row for that port. The lookup also
 * runs against the real kernel with a live listener, and against a missing table or folder, which
 * find no one.
 */
#include "platform/net/PortHolders.h"

#include "tests/support/FreePort.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// One row of the kernel's text table, IPv4 addresses written as the kernel writes them.
std::string row(std::array<std::uint8_t, 4> local, std::uint16_t localPort, int state, unsigned long inode) {
    // The four address bytes are copied into a word and printed as hex, matching the kernel's
    // printing of the raw in-memory word, so byte order is the host's.
    std::uint32_t word;
    std::memcpy(&word, local.data(), 4);
    char line[256];
    std::snprintf(
        line, sizeof line,
        "   0: %08X:%04X 0100007F:9C40 %02X 00000000:00000000 00:00000000 00000000  1000        0 %lu 1 "
        "0000000000000000 100 0 0 10 0\n",
        word, localPort, state, inode);
    return line;
}

// A /proc of processes, each with its program and its socket descriptors.
struct FakeProc {
    TempFolder root;

    void table(const std::string &rows) {
        fs::create_directories(root.path() / "net");
        // The header line is written before the rows, as in the real file, so a parser that skips
        // the first line sees only data.
        std::ofstream(root.path() / "net" / "tcp") << "  sl  local_address rem_address   st tx_queue "
                                                      "rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                                                   << rows;
    }
    // Links exe to the given path and fd/0 to /dev/null as a descriptor that is no socket, then
    // each socket inode from fd 3 upward.
    void process(pid_t pid, const std::string &executable, std::initializer_list<unsigned long> sockets) {
        const fs::path folder = root.path() / std::to_string(pid);
        fs::create_directories(folder / "fd");
        fs::create_symlink(executable, folder / "exe");
        int fd = 3;
        fs::create_symlink("/dev/null", folder / "fd" / "0");
        for (unsigned long inode : sockets) {
            fs::create_symlink("socket:[" + std::to_string(inode) + "]",
                               folder / "fd" / std::to_string(fd++));
        }
    }
    void self(pid_t pid) { fs::create_directory_symlink(std::to_string(pid), root.path() / "self"); }
};

TEST(PortHoldersTest, FindsTheProcessesWhoseSocketsKeepTheLoopbackPortFromBeingBound) {
    constexpr std::uint16_t port = 47823;
    constexpr int established = 1, listen = 10;
    FakeProc proc;
    proc.table(row({127, 0, 0, 1}, port, listen, 11) +     // a listener on the address itself
               row({0, 0, 0, 0}, port, established, 12) +  // an outgoing connection from every address
               row({127, 0, 0, 2}, port, listen, 13) +     // another address: no hindrance
               row({127, 0, 0, 1}, port + 1, listen, 14) + // another port
               row({127, 0, 0, 1}, port, 6, 0));           // no process holds it any more
    proc.process(100, "/usr/bin/pelimor", {});
    // The kernel's " (deleted)" suffix is expected to be gone from the reported path. Inode 5 has
    // no row, so it adds nothing.
    proc.process(200, "/opt/pelimor/bin/pelimor (deleted)", {5, 11});
    proc.process(300, "/usr/bin/ssh", {12});
    proc.process(400, "/usr/bin/other", {13, 14});
    proc.self(100);

    // Points the socket lookup at the fake net folder, which holds only the text table.
    const KernelSocketOwners sockets(KernelSocketOwners::Lookup::textOnly, proc.root.path() / "net");
    EXPECT_EQ(loopbackPortHolders(port, sockets, proc.root.path()),
              (std::vector<PortHolder>{{200, "/opt/pelimor/bin/pelimor"}, {300, "/usr/bin/ssh"}}));
    EXPECT_TRUE(loopbackPortHeldByThisProgram(port, sockets, proc.root.path()))
        << "another install of the same program, replaced on disk since it started";
    EXPECT_FALSE(loopbackPortHeldByThisProgram(port + 1, sockets, proc.root.path()))
        << "held by another program";
    EXPECT_TRUE(loopbackPortHolders(port + 2, sockets, proc.root.path()).empty());
    EXPECT_FALSE(loopbackPortHeldByThisProgram(port + 2, sockets, proc.root.path()));
}

TEST(PortHoldersTest, FindsThisProcessHoldingARealPortThroughTheKernelsSocketTable) {
    std::uint16_t port = 0;
    // port starts at 0 and is set by the helper to the port actually bound.
    const int listener = pelimor::testing::listenOnLoopback(port);
    ASSERT_GE(listener, 0);

    const KernelSocketOwners sockets;
    const std::vector<PortHolder> holders = loopbackPortHolders(port, sockets);
    EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                            [](const PortHolder &holder) { return holder.pid == ::getpid(); }));
    EXPECT_TRUE(loopbackPortHeldByThisProgram(port, sockets));
    ::close(listener);
    // Once the listener is closed the kernel no longer lists it, so no holder remains.
    EXPECT_TRUE(loopbackPortHolders(port, sockets).empty());
}

TEST(PortHoldersTest, AnUnreadableTableOrProcessFolderFindsNoOne) {
    FakeProc proc;
    // Processes exist but there is no net/tcp at all.
    proc.process(100, "/usr/bin/pelimor", {11});
    proc.self(100);
    const KernelSocketOwners sockets(KernelSocketOwners::Lookup::textOnly, proc.root.path() / "net");
    EXPECT_TRUE(loopbackPortHolders(47823, sockets, proc.root.path()).empty());
    EXPECT_FALSE(loopbackPortHeldByThisProgram(47823, sockets, proc.root.path()));
    EXPECT_TRUE(loopbackPortHolders(47823, sockets, proc.root.path() / "missing").empty());
}

} // namespace
