#pragma once
// SHA-256 digests, for names that other programs derive from a text.

#include <string>
#include <string_view>

namespace pelimor::platform {

/// The SHA-256 digest of `data`, its 32 bytes as they are. Throws `CryptoUnavailable` (a
/// `std::runtime_error`) when the crypto library cannot be loaded.
std::string sha256(std::string_view data);

/// The same digest, each byte as two lower-case hexadecimal digits (64 characters).
std::string sha256Hex(std::string_view data);

} // namespace pelimor::platform
