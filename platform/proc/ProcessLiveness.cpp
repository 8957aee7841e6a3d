#include "platform/proc/ProcessLiveness.h"

#include <cerrno>
#include <csignal>

namespace pelimor::platform {

bool processIsGone(std::int32_t pid) {
    if (pid <= 0) {
        return false;
    }
    // Signal 0 only checks that the process exists; EPERM still means it does.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace pelimor::platform
