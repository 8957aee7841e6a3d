#include "platform/crypto/HmacSha256.h"

#include "platform/crypto/Sha256.h"

#include <cstddef>

namespace pelimor::platform {
namespace {

constexpr std::size_t blockSize = 64;

} // namespace

// RFC 2104 over the one digest the crypto library is loaded for: H((K ^ opad) || H((K ^ ipad) || m)).
std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    std::string shortKey;
    if (key.size() > blockSize) {
        shortKey = sha256(key);
        key = shortKey;
    }
    std::string inner(blockSize, '\x36');
    std::string outer(blockSize, '\x5c');
    for (std::size_t i = 0; i < key.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ key[i]);
        outer[i] = static_cast<char>(outer[i] ^ key[i]);
    }
    inner.append(message);
    outer.append(sha256(inner));
    return sha256Hex(outer);
}

} // namespace pelimor::platform
