#pragma once
// The process environment as a table, so that code which reads settings from it can be handed a
// table of its own in tests.

#include <map>
#include <optional>
#include <string>

namespace pelimor::platform {

/// Every variable of this process's environment; an entry without "=" is skipped.
std::map<std::string, std::string> processEnvironment();

/// One variable of this process's environment; none when it is not set.
std::optional<std::string> environmentValue(const std::string &name);

} // namespace pelimor::platform
