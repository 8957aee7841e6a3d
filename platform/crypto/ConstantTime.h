#pragma once
// Comparing secrets without telling an attacker, through the time taken, how much of a guess was right.

#include <string_view>

namespace pelimor::platform {

/// Whether `given` and `secret` are the same bytes. The time taken depends only on the two lengths:
/// every byte of `secret` is looked at whatever the bytes hold and wherever they first differ.
bool constantTimeEqual(std::string_view given, std::string_view secret);

} // namespace pelimor::platform
