#include "platform/crypto/HmacSha256.h"

#include "platform/crypto/Sha256.h"

#include <array>
#include <cstddef>

namespace pelimor::platform {
namespace {

constexpr std::size_t blockSize = 64;

std::string fromHex(std::string_view hex) {
    const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
    }
    return bytes;
}

} // namespace

// RFC 2104 over the one digest the crypto library is loaded for: H((K ^ opad) || H((K ^ ipad) || m)).
std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    std::string shortKey;
    if (key.size() > blockSize) {
        shortKey = fromHex(sha256Hex(key));
        key = shortKey;
    }
    std::string inner(blockSize, '\x36');
    std::string outer(blockSize, '\x5c');
    for (std::size_t i = 0; i < key.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ key[i]);
        outer[i] = static_cast<char>(outer[i] ^ key[i]);
    }
    inner.append(message);
    outer.append(fromHex(sha256Hex(inner)));
    return sha256Hex(outer);
}

} // namespace pelimor::platform
