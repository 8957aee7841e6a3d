#pragma once
// The agent process behind a hook request, numbered as this process sees it.
//
// The hook tool names the agent process it serves, numbered in its own pid namespace. An agent in
// a sandbox with a pid namespace of its own (bwrap --unshare-pid, a Flatpak terminal) names a
// process that means nothing here, so its killed agent could never be told gone. The connection
// itself tells more: the kernel's socket table gives the inode of the hook tool's socket, the
// process table the process holding it, and from there the agent above it, as this namespace
// numbers it.

#include "PelimorCore/ProcessIdentity.h"
#include "platform/proc/ProcessTable.h"

#include <cstdint>
#include <optional>

namespace pelimor {

struct PeerAgent {
    /// The agent process to follow for a request whose hook tool named `named` and whose other end
    /// is the socket with inode `peerSocket`. Only a process named in another namespace than
    /// `ownNamespace` is looked up; anything not found leaves `named` as it was.
    static std::optional<ProcessIdentity> resolve(const std::optional<ProcessIdentity> &named,
                                                  std::optional<std::uint64_t> peerSocket,
                                                  const platform::ProcessTable &processes,
                                                  std::optional<std::uint64_t> ownNamespace);
};

} // namespace pelimor
