#pragma once
// Which programs hold a loopback TCP port that a listener could not bind.
//
// A port in use is not always held by a listener: Linux hands ports of its ephemeral range to
// outgoing connections, so any program's connection may sit on a port that a listener wants. The
// kernel's socket table gives the sockets on the port; the processes holding them are found by
// their descriptors under /proc, which only the processes of this user show.

#include "platform/net/KernelSocketOwners.h"

#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace pelimor::platform {

struct PortHolder {
    pid_t pid = 0;
    /// The program it runs, as its "exe" link gives it; empty when that cannot be read.
    std::filesystem::path executable;
    bool operator==(const PortHolder &) const = default;
};

/// The processes holding a TCP socket that keeps 127.0.0.1:`port` from being bound: one on that
/// port of 127.0.0.1 or of every address, listening or connected, as `sockets` gives them. Ordered by
/// process identifier. Processes of other users are not found. `procRoot` is where /proc is.
std::vector<PortHolder> loopbackPortHolders(std::uint16_t port, const KernelSocketOwners &sockets,
                                            const std::filesystem::path &procRoot = "/proc");

/// Whether one of `loopbackPortHolders` runs the program this process runs, by the file name of
/// its executable (another build or install of it counts, a program of another name does not).
bool loopbackPortHeldByThisProgram(std::uint16_t port, const KernelSocketOwners &sockets,
                                   const std::filesystem::path &procRoot = "/proc");

} // namespace pelimor::platform
