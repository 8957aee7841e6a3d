#pragma once
// Which processes hold a socket open, found from their descriptors under /proc.
//
// The kernel's socket table names a socket by its inode but never the process holding it; the only
// way from one to the other is to read the descriptor links ("socket:[inode]") of the processes that
// may hold it. That costs a directory listing and a link read per descriptor, so a search is kept to
// the processes that can matter: those of the user owning the socket, the one started last first (a
// socket just connected is most likely held by a process just started), stopping once enough are
// found.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace pelimor::platform {

class SocketHolders {
public:
    /// `procRoot` is where /proc is ("/proc" on a running system, a fixture tree in tests).
    explicit SocketHolders(std::filesystem::path procRoot = "/proc");

    struct Search {
        /// The sockets looked for, by inode number; a process holding any of them is a holder.
        std::vector<std::uint64_t> inodes;
        /// Only processes of this user are looked at (the owner of their /proc folder); every
        /// process that can be read when none.
        std::optional<uid_t> owner;
        /// The search ends once this many holders are found.
        std::size_t most = std::numeric_limits<std::size_t>::max();
        /// Asked before each process is read; true ends the search with what was found so far.
        std::function<bool()> cancelled;
    };

    /// How many of the identifiers the kernel gave last are tried by name before every process is
    /// listed.
    static constexpr pid_t recentlyStarted = 64;

    /// The processes holding one of `search.inodes`, newest first: the `recentlyStarted` identifiers
    /// up to the one the kernel gave last (the last field of "loadavg"), then every other process
    /// by its start time, the one started last first (the highest identifier first among equal
    /// starts, and after every start that could be read). Processes that cannot be read (another
    /// user's, ended meanwhile) are passed over; a /proc that cannot be listed finds none beyond
    /// those tried by name.
    std::vector<pid_t> find(const Search &search) const;

    /// How many processes' descriptors the last `find` listed: for tests and benchmarks.
    std::size_t processesRead() const { return processesRead_; }

private:
    std::filesystem::path procRoot_;
    mutable std::size_t processesRead_ = 0;
};

} // namespace pelimor::platform
