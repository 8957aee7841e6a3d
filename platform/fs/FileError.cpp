/*
 * Turns errno values into text, and writes a buffer whole by looping until the system has taken
 * every byte or refuses.
 */
#include "platform/fs/FileError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pelimor::platform {

std::string errorText(int error) {
    return std::strerror(error);
}

void writeAll(int fd, std::string_view data, const std::string &name) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError("could not write " + name + ": " + errorText(errno));
        }
        // A short write keeps the rest: 10 bytes with 4 taken leaves 6 for the next round.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace pelimor::platform
