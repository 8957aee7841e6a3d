#include "platform/net/PortHolders.h"

#include "platform/net/TCPSocketRows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace pelimor::platform {
namespace {

namespace fs = std::filesystem;

// The sockets whose own end keeps 127.0.0.1:`port` from being bound, by inode.
std::set<unsigned long> socketsOnPort(std::uint16_t port, const fs::path &procRoot) {
    const TCPEndpoint loopback = TCPEndpoint::ipv4({127, 0, 0, 1}, port);
    const TCPEndpoint anyIPv4 = TCPEndpoint::ipv4({0, 0, 0, 0}, port);
    static constexpr std::array<std::uint8_t, 16> anyIPv6{};
    std::set<unsigned long> inodes;
    for (const char *name : {"tcp", "tcp6"}) {
        std::ifstream file(procRoot / "net" / name);
        std::stringstream text;
        text << file.rdbuf();
        for (const TCPSocketRow &row : parseTCPSocketRows(text.str())) {
            const bool blocks = row.local.address == loopback.address ||
                                row.local.address == anyIPv4.address || row.local.address == anyIPv6;
            if (row.local.port == port && blocks && row.inode != 0) {
                inodes.insert(row.inode);
            }
        }
    }
    return inodes;
}

std::optional<unsigned long> socketInode(const fs::path &link) {
    std::error_code ec;
    const std::string target = fs::read_symlink(link, ec).string();
    constexpr std::string_view prefix = "socket:[";
    if (ec || !target.starts_with(prefix) || !target.ends_with("]")) {
        return std::nullopt;
    }
    unsigned long inode = 0;
    const char *first = target.data() + prefix.size();
    const char *last = target.data() + target.size() - 1;
    const auto [end, error] = std::from_chars(first, last, inode);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return inode;
}

fs::path executableOf(const fs::path &processFolder) {
    std::error_code ec;
    std::string path = fs::read_symlink(processFolder / "exe", ec).string();
    if (ec) {
        return {};
    }
    // A program replaced on disk since it started (an update) still is that program.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

} // namespace

std::vector<PortHolder> loopbackPortHolders(std::uint16_t port, const fs::path &procRoot) {
    const std::set<unsigned long> inodes = socketsOnPort(port, procRoot);
    std::vector<PortHolder> holders;
    if (inodes.empty()) {
        return holders;
    }
    std::error_code ec;
    for (fs::directory_iterator process(procRoot, ec), end; !ec && process != end; process.increment(ec)) {
        const std::string name = process->path().filename().string();
        pid_t pid = 0;
        const auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || last != name.data() + name.size() || pid <= 0) {
            continue;
        }
        // Another user's descriptors cannot be listed; those processes are passed over.
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            const std::optional<unsigned long> inode = socketInode(fd->path());
            if (inode && inodes.contains(*inode)) {
                holders.push_back({pid, executableOf(process->path())});
                break;
            }
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder &a, const PortHolder &b) { return a.pid < b.pid; });
    return holders;
}

bool loopbackPortHeldByThisProgram(std::uint16_t port, const fs::path &procRoot) {
    const fs::path self = executableOf(procRoot / "self");
    if (self.empty()) {
        return false;
    }
    const std::vector<PortHolder> holders = loopbackPortHolders(port, procRoot);
    return std::any_of(holders.begin(), holders.end(), [&self](const PortHolder &holder) {
        return !holder.executable.empty() && holder.executable.filename() == self.filename();
    });
}

} // namespace pelimor::platform
