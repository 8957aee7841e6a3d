/*
 * Fills buffers from getrandom(2) and writes a filled buffer as lower-case hex through
 * lowercaseHex; a failing kernel call comes back as false or none.
 */
#include "platform/random/SecureRandom.h"

#include "platform/text/Hex.h"

#include <cerrno>
#include <sys/random.h>
#include <vector>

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
        // getrandom may return fewer bytes than asked, so the loop asks again for the rest.
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> secureRandomHex(std::size_t byteCount) {
    std::vector<unsigned char> bytes(byteCount);
    if (!fillSecureRandom(std::as_writable_bytes(std::span(bytes)))) {
        return std::nullopt;
    }
    return lowercaseHex(bytes);
}

} // namespace pelimor::platform
