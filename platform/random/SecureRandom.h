#pragma once
// Cryptographically secure random bytes from the kernel (getrandom(2)), for secrets such as the
// hook token.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace pelimor::platform {

/// Fills `bytes` from the kernel's random pool, blocking only until the pool is first initialised.
/// False when the kernel cannot supply them; the buffer's content is then unspecified.
bool fillSecureRandom(std::span<std::byte> bytes);

/// `byteCount` random bytes from the same pool written as lower-case hexadecimal, two digits a
/// byte: tokens, nonces and unguessable file names. None when the kernel cannot supply them.
std::optional<std::string> secureRandomHex(std::size_t byteCount);

} // namespace pelimor::platform
