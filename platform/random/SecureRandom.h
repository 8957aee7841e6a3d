#pragma once
// Cryptographically secure random bytes from the kernel (getrandom(2)), for secrets such as the
// hook token.

#include <cstddef>
#include <span>

namespace pelimor::platform {

/// Fills `bytes` from the kernel's random pool, blocking only until the pool is first initialised.
/// False when the kernel cannot supply them; the buffer's content is then unspecified.
bool fillSecureRandom(std::span<std::byte> bytes);

} // namespace pelimor::platform
