#pragma once
// Reading a descriptor to its end within a time limit, without a thread and without changing the
// descriptor's flags (standard input is shared with the process that started us); and filling a
// buffer from a file whose size is known, through short and interrupted reads.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace pelimor::platform {

/// Everything `fd` gives until its end when that end comes within `limit`; none when the limit
/// passes first or a read fails. Waits through poll, so a writer that never closes costs `limit`
/// and no more.
std::optional<std::string> readToEnd(int fd, std::chrono::milliseconds limit);

/// What filling a buffer came to: the bytes read, and whether a read failed before the buffer was
/// full or the descriptor ended.
struct Filled {
    std::size_t got = 0;
    bool failed = false;
};

/// Reads `fd` into `size` bytes at `data` until they are full or the descriptor ends; an interrupted
/// read is tried again, a failed one ends the filling.
Filled fill(int fd, char *data, std::size_t size);

/// Whether `fd` is a terminal.
bool isTerminal(int fd);

} // namespace pelimor::platform
