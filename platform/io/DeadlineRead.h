#pragma once
// Reading a descriptor to its end within a time limit, without a thread and without changing the
// descriptor's flags (standard input is shared with the process that started us).

#include <chrono>
#include <optional>
#include <string>

namespace pelimor::platform {

/// Everything `fd` gives until its end when that end comes within `limit`; none when the limit
/// passes first or a read fails. Waits through poll, so a writer that never closes costs `limit`
/// and no more.
std::optional<std::string> readToEnd(int fd, std::chrono::milliseconds limit);

/// Whether `fd` is a terminal.
bool isTerminal(int fd);

} // namespace pelimor::platform
