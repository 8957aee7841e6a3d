#include "platform/log/SystemLog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {
std::mutex lock;
bool capturing = false;
std::string captured;
} // namespace

void systemLog(std::string_view line) {
    {
        std::lock_guard guard(lock);
        if (capturing) {
            captured.append(line).push_back('\n');
            return;
        }
    }
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    // Run from a terminal, the person there sees the line too: a machine without a system log
    // (no /dev/log) would otherwise show it nowhere.
    static const bool toTerminal = ::isatty(STDERR_FILENO) == 1;
    if (toTerminal) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void setSystemLogCapture(bool on) {
    std::lock_guard guard(lock);
    capturing = on;
}

std::string capturedSystemLog() {
    std::lock_guard guard(lock);
    return captured;
}

void clearCapturedSystemLog() {
    std::lock_guard guard(lock);
    captured.clear();
}

} // namespace pelimor::platform
