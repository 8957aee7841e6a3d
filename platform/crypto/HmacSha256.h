#pragma once
// HMAC-SHA256, for proving that one holds a shared secret without sending the secret.

#include <string>
#include <string_view>

namespace pelimor::platform {

/// HMAC-SHA256 of `message` under `key`, each byte as two lower-case hexadecimal digits (64
/// characters). Throws `CryptoUnavailable` (a `std::runtime_error`) when the crypto library cannot be
/// loaded.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

} // namespace pelimor::platform
