/*
 * Tells whether a process has ended by sending it signal 0. Reads this process's pid namespace
 * number from the target of the /proc/self/ns/pid link.
 */
#include "platform/proc/ProcessLiveness.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <unistd.h>

namespace pelimor::platform {

bool processIsGone(std::int32_t pid) {
    if (pid <= 0) {
        return false;
    }
    // Signal 0 only checks that the process exists; EPERM still means it does.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::optional<std::uint64_t> pidNamespaceFromLink(std::string_view target) {
    constexpr std::string_view prefix = "pid:[";
    if (!target.starts_with(prefix) || !target.ends_with("]")) {
        return std::nullopt;
    }
    // Keeps the text between the prefix and the final "]": "pid:[12]" gives "12".
    const std::string_view digits = target.substr(prefix.size(), target.size() - prefix.size() - 1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Empty digits, a value past 64 bits, or trailing non-digits such as "12x" all give none.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::uint64_t> ownPidNamespace() {
    char target[64];
    const ssize_t length = ::readlink("/proc/self/ns/pid", target, sizeof target);
    // A length that fills the whole buffer may be a cut-off target, so it is treated as
    // unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return std::nullopt;
    }
    return pidNamespaceFromLink(std::string_view(target, static_cast<std::size_t>(length)));
}

} // namespace pelimor::platform
