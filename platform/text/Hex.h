#pragma once
// Bytes written as lower-case hexadecimal, two digits a byte: digests, tokens and nonces all travel
// and are stored in this form.

#include <span>
#include <string>
#include <string_view>

namespace pelimor::platform {

std::string lowercaseHex(std::span<const unsigned char> bytes);

/// The same for the bytes of `bytes`.
std::string lowercaseHex(std::string_view bytes);

} // namespace pelimor::platform
