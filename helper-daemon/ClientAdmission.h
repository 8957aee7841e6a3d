#pragma once
// Which callers the helper serves: only the installed Pelimor application, run by a user who is at
// the machine.
//
// The bus tells us each caller's process and user (the bus daemon takes them from the socket, so the
// caller cannot forge them). The process must still run as that user (its real user, read while a
// descriptor pins the process) and run the executable fixed when the helper was built, compared by
// path and by file identity. That executable and every folder above it must belong to root and be
// writable by nobody else; otherwise any user who could replace the file could make their own
// program pass as the application. Last, the user must have an active local session in logind (see
// HelperBusServer), the rule polkit applies before it lets a user suspend the machine or block sleep.
//
// A process that execs into another program keeps its identifier, so a caller could start the
// application's file after sending a message and pass the executable check. The session rule bounds
// what that gains: only a user whom logind already lets suspend and inhibit reaches the operations,
// which only change when the machine sleeps, never data or rights, and the lease undoes lid-closed
// mode 30 s after the last heartbeat.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pelimor::helper {

struct ClientRequirement {
    std::filesystem::path executable;
    /// The team identifier the helper was built with, kept with the rule it stands behind.
    std::string teamID;
    /// Off only in test builds, whose client program lives in a build folder.
    bool executableMustBeRootOwned = true;

    bool operator==(const ClientRequirement &) const = default;
};

/// The rule for clients; none when the team identifier is missing or empty, in which case the
/// helper serves nobody.
std::optional<ClientRequirement> clientRequirement(const std::optional<std::string> &teamID,
                                                   std::filesystem::path executable,
                                                   bool executableMustBeRootOwned = true);

/// Why `path` cannot be trusted as the application: it or a folder above it is not root's or can be
/// written by group or others, or it is not a regular file. None when it can be trusted.
std::optional<std::string> untrustedExecutableReason(const std::filesystem::path &path);

/// Why the process `pid`, which the bus says belongs to user `uid`, is not served; none when it is.
/// Checks the process and its executable; whether the user is at the machine is asked of logind
/// separately.
std::optional<std::string> admissionRefusal(const ClientRequirement &requirement, pid_t pid, uid_t uid);

} // namespace pelimor::helper
