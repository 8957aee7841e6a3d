#pragma once
// Whether a process is known to have ended.

#include <cstdint>

namespace pelimor::platform {

/// True only when `pid` is a positive process identifier and the system says no such process
/// exists. Anything else (a live process, one owned by another user, a pid of 0 or below, which
/// would name a process group) counts as not gone.
bool processIsGone(std::int32_t pid);

} // namespace pelimor::platform
