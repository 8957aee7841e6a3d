#include "platform/net/SocketHolders.h"

#include "tests/support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// A /proc of processes, each with the sockets it holds among a few other descriptors.
struct FakeProc {
    TempFolder root;

    void process(pid_t pid, std::initializer_list<std::uint64_t> sockets) {
        const fs::path fd = root.path() / std::to_string(pid) / "fd";
        fs::create_directories(fd);
        fs::create_symlink("/dev/null", fd / "0");
        fs::create_symlink("pipe:[77]", fd / "1");
        int next = 3;
        for (std::uint64_t inode : sockets) {
            fs::create_symlink("socket:[" + std::to_string(inode) + "]", fd / std::to_string(next++));
        }
    }
};

TEST(SocketHoldersTest, FindsTheNewestHoldersFirstAndStopsAtAsManyAsAskedFor) {
    FakeProc proc;
    proc.process(7, {500});        // the oldest: sorts last
    proc.process(30, {41, 4100});  // near misses of 410
    proc.process(200, {410, 500}); // holds both
    proc.process(1000, {});
    fs::create_directories(proc.root.path() / "net"); // not a process
    fs::create_symlink("1000", proc.root.path() / "self");
    const SocketHolders holders(proc.root.path());

    EXPECT_EQ(holders.find({.inodes = {500}}), (std::vector<pid_t>{200, 7}));
    EXPECT_EQ(holders.find({.inodes = {410}}), (std::vector<pid_t>{200}));
    EXPECT_EQ(holders.find({.inodes = {999, 0}}), std::vector<pid_t>{});
    EXPECT_EQ(holders.processesRead(), 4u);

    // The one holder sorting last is found after every other process was read; asking for one
    // holder stops at the first.
    EXPECT_EQ(holders.find({.inodes = {500}, .most = 1}), (std::vector<pid_t>{200}));
    EXPECT_EQ(holders.processesRead(), 2u);
    EXPECT_EQ(holders.find({.inodes = {41, 7777}, .most = 1}), (std::vector<pid_t>{30}));
    EXPECT_EQ(holders.processesRead(), 3u);

    // Cancelled before the first process: nothing read.
    EXPECT_EQ(holders.find({.inodes = {500}, .cancelled = [] { return true; }}), std::vector<pid_t>{});
    EXPECT_EQ(holders.processesRead(), 0u);
}

TEST(SocketHoldersTest, LooksOnlyAtTheProcessesOfTheOwnerItIsGiven) {
    FakeProc proc;
    proc.process(10, {500});
    proc.process(20, {500});
    const SocketHolders holders(proc.root.path());
    // The fixture's folders are this user's.
    EXPECT_EQ(holders.find({.inodes = {500}, .owner = ::geteuid()}), (std::vector<pid_t>{20, 10}));
    EXPECT_EQ(holders.find({.inodes = {500}, .owner = ::geteuid() + 1}), std::vector<pid_t>{});
    EXPECT_EQ(holders.processesRead(), 0u) << "another user's processes are passed over unread";
    if (::geteuid() == 0) {
        // Root can give a folder away: that process is then another user's.
        ASSERT_EQ(::chown((proc.root.path() / "20").c_str(), 4242, 4242), 0);
        EXPECT_EQ(holders.find({.inodes = {500}, .owner = 0}), (std::vector<pid_t>{10}));
    }
    EXPECT_EQ(SocketHolders(proc.root.path() / "missing").find({.inodes = {500}}), std::vector<pid_t>{});
}

} // namespace

namespace {

TEST(SocketHoldersTest, TriesTheIdentifiersGivenLastBeforeListingEveryProcess) {
    FakeProc proc;
    for (pid_t pid = 100; pid < 400; ++pid) {
        if (pid != 250) {
            proc.process(pid, {});
        }
    }
    proc.process(5000, {});  // started long ago, before identifiers wrapped
    proc.process(250, {77}); // the hook tool, started a moment ago
    std::ofstream(proc.root.path() / "loadavg") << "0.10 0.20 0.30 2/311 260\n";
    const SocketHolders holders(proc.root.path());
    EXPECT_EQ(holders.find({.inodes = {77}, .most = 1}), (std::vector<pid_t>{250}));
    EXPECT_EQ(holders.processesRead(), 11u) << "260 down to 250, and no listing";

    // Not among them: every other process, highest first, each read once.
    EXPECT_EQ(holders.find({.inodes = {78}}), std::vector<pid_t>{});
    EXPECT_EQ(holders.processesRead(), 301u);
}

TEST(SocketHoldersTest, AThreadTriedByItsIdentifierIsTakenAsItsProcess) {
    // A thread's folder opens by its identifier, with its process's descriptors, and says which
    // process it belongs to; the hook tool runs a thread or two beside its main one.
    FakeProc proc;
    proc.process(240, {77});
    proc.process(241, {77});
    std::ofstream(proc.root.path() / "241" / "status")
        << "Name:\tpelimor-hook\nUmask:\t0022\nState:\tS (sleeping)\n"
           "Tgid:\t240\nNgid:\t0\nPid:\t241\n";
    std::ofstream(proc.root.path() / "loadavg") << "0.10 0.20 0.30 2/311 241\n";
    const SocketHolders holders(proc.root.path());
    EXPECT_EQ(holders.find({.inodes = {77}, .most = 1}), (std::vector<pid_t>{240}));
    EXPECT_EQ(holders.find({.inodes = {77}}), (std::vector<pid_t>{240}));
}

} // namespace

namespace {

// A process's "stat" line with its start time (field 22) in clock ticks after boot.
void startedAt(const fs::path &proc, pid_t pid, std::uint64_t ticks) {
    std::ofstream(proc / std::to_string(pid) / "stat")
        << pid << " (sleep) S 1 " << pid << " " << pid << " 0 -1 4194304 90 0 0 0 0 0 0 0 20 0 1 0 " << ticks
        << " 5472256 200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

TEST(SocketHoldersTest, TheProcessStartedLastIsReadFirstWhateverTheCrowdInFrontOfIt) {
    // Identifiers have wrapped: a crowd of idle processes started earlier holds higher identifiers
    // than the hook tool started a moment ago, and more processes than are tried by name have come
    // and gone since it started.
    FakeProc proc;
    for (pid_t pid = 20000; pid < 20200; ++pid) {
        proc.process(pid, {});
        startedAt(proc.root.path(), pid, 1000 + static_cast<std::uint64_t>(pid - 20000));
    }
    proc.process(300, {77}); // the hook tool
    startedAt(proc.root.path(), 300, 90000);
    proc.process(4, {});
    startedAt(proc.root.path(), 4, 12); // a process from boot
    std::ofstream(proc.root.path() / "loadavg") << "0.10 0.20 0.30 2/611 700\n";
    const SocketHolders holders(proc.root.path());
    const SocketHolders::Search search{.inodes = {77}, .owner = ::geteuid(), .most = 1};
    EXPECT_EQ(holders.find(search), (std::vector<pid_t>{300}));
    EXPECT_EQ(holders.processesRead(), 1u) << "the crowd's descriptors were listed before the hook tool's";

    // A process whose start cannot be read comes after every one whose start can.
    std::filesystem::remove(proc.root.path() / "300" / "stat");
    EXPECT_EQ(holders.find(search), (std::vector<pid_t>{300}));
    EXPECT_EQ(holders.processesRead(), 202u);
}

} // namespace
