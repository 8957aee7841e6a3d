/*
 * Implements the deadline read, the buffer fill and the terminal check straight on POSIX calls,
 * keeping no state between calls; the deadline read alternates poll and read until the end, a
 * failure or the deadline.
 */
#include "platform/io/DeadlineRead.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace pelimor::platform {

std::optional<std::string> readToEnd(int fd, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    std::string data;
    char buffer[65536];
    for (;;) {
        // Rounded up, so 0.3 ms left still polls for 1 ms instead of returning at once; only a
        // deadline already passed gives up.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // After a signal the time left is worked out again, so interruptions never stretch the
        // limit.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero from poll means the limit ran out; POLLNVAL means fd is not open.
        if (ready <= 0 || (p.revents & POLLNVAL) != 0) {
            return std::nullopt;
        }
        // Readable or hung up: a read now does not block and returns what is left, or the end.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return data;
        } else if (errno != EINTR && errno != EAGAIN) {
            return std::nullopt;
        }
    }
}

Filled fill(int fd, char *data, std::size_t size) {
    Filled filled;
    // A read of 0 leaves got short of size with failed false, which tells the end from an error.
    while (filled.got < size) {
        const ssize_t n = ::read(fd, data + filled.got, size - filled.got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            filled.failed = true;
        }
        if (n <= 0) {
            break;
        }
        filled.got += static_cast<std::size_t>(n);
    }
    return filled;
}

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

} // namespace pelimor::platform
