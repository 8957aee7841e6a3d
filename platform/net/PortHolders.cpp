/*
 * Finds the processes that hold TCP sockets keeping a loopback port from being bound.
 * KernelSocketOwners gives the sockets' inodes, SocketHolders maps them to process identifiers
 * under procRoot, and each process's "exe" link names its program. loopbackPortHeldByThisProgram
 * compares those programs with the one "self" runs, by file name.
 */
#include "platform/net/PortHolders.h"

#include "platform/net/SocketHolders.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

namespace pelimor::platform {
namespace {

namespace fs = std::filesystem;

fs::path executableOf(const fs::path &processFolder) {
    std::error_code ec;
    // Any failure to read the link, e.g. the process has ended, gives an empty path.
    std::string path = fs::read_symlink(processFolder / "exe", ec).string();
    if (ec) {
        return {};
    }
    // A program replaced on disk since it started (an update) still is that program.
    constexpr std::string_view deleted = " (deleted)";
    // "/usr/bin/tool (deleted)" becomes "/usr/bin/tool".
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

} // namespace

std::vector<PortHolder> loopbackPortHolders(std::uint16_t port, const KernelSocketOwners &sockets,
                                            const fs::path &procRoot) {
    std::vector<PortHolder> holders;
    const std::vector<std::uint64_t> inodes = sockets.socketsOnLoopbackPort(port);
    // No sockets on the port: /proc is not scanned.
    if (inodes.empty()) {
        return holders;
    }
    for (const pid_t pid : SocketHolders(procRoot).find({.inodes = inodes})) {
        holders.push_back({pid, executableOf(procRoot / std::to_string(pid))});
    }
    // find returns holders in the order it came upon them, recent processes first, so they are
    // sorted here by identifier.
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder &a, const PortHolder &b) { return a.pid < b.pid; });
    return holders;
}

bool loopbackPortHeldByThisProgram(std::uint16_t port, const KernelSocketOwners &sockets,
                                   const fs::path &procRoot) {
    const fs::path self = executableOf(procRoot / "self");
    // An unreadable own executable means no match, rather than matching every empty name.
    if (self.empty()) {
        return false;
    }
    const std::vector<PortHolder> holders = loopbackPortHolders(port, sockets, procRoot);
    return std::any_of(holders.begin(), holders.end(), [&self](const PortHolder &holder) {
        // Holders whose executable is unreadable never match; "/opt/a/tool" and "/home/b/tool" do.
        return !holder.executable.empty() && holder.executable.filename() == self.filename();
    });
}

} // namespace pelimor::platform
