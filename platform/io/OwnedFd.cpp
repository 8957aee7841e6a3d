/*
 * Closing of the owned descriptor; -1 stands for none held.
 */
#include "platform/io/OwnedFd.h"

#include <unistd.h>
#include <utility>

namespace pelimor::platform {

OwnedFd &OwnedFd::operator=(OwnedFd &&other) noexcept {
    // Without this check, self-assignment would close the descriptor, then take -1 from itself.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int OwnedFd::release() {
    return std::exchange(fd_, -1);
}

void OwnedFd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace pelimor::platform
