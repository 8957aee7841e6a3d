#include "platform/random/SecureRandom.h"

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
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> secureRandomHex(std::size_t byteCount) {
    std::vector<std::byte> bytes(byteCount);
    if (!fillSecureRandom(bytes)) {
        return std::nullopt;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * byteCount);
    for (const std::byte b : bytes) {
        const auto value = std::to_integer<unsigned>(b);
        text.push_back(digits[value >> 4]);
        text.push_back(digits[value & 0xf]);
    }
    return text;
}

} // namespace pelimor::platform
