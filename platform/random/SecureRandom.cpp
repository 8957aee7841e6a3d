#include "platform/random/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace pelimor::platform {

bool fillSecureRandom(std::span<std::byte> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace pelimor::platform
