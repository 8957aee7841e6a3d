#pragma once
// Whether a process is known to have ended.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelimor::platform {

/// True only when `pid` is a positive process identifier and the system says no such process
/// exists. Anything else (a live process, one owned by another user, a pid of 0 or below, which
/// would name a process group) counts as not gone.
bool processIsGone(std::int32_t pid);

/// The pid namespace this process lives in (the inode number of "/proc/self/ns/pid"); none when it
/// cannot be read. Two processes see the same identifiers exactly when these are equal.
std::optional<std::uint64_t> ownPidNamespace();
/// The namespace number in a namespace link's target such as "pid:[4026531836]"; none otherwise.
std::optional<std::uint64_t> pidNamespaceFromLink(std::string_view target);

} // namespace pelimor::platform
