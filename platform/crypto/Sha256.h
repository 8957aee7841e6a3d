#pragma once
// SHA-256 digests, for names that other programs derive from a text.

#include <string>
#include <string_view>

namespace pelimor::platform {

/// The SHA-256 digest of `data`, each byte as two lower-case hexadecimal digits (64 characters).
/// Throws `CryptoUnavailable` (a `std::runtime_error`) when the crypto library cannot be loaded.
std::string sha256Hex(std::string_view data);

} // namespace pelimor::platform
