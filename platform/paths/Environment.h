#pragma once
// The process environment as a table, so that code which reads settings from it can be handed a
// table of its own in tests.

#include <map>
#include <string>

namespace pelimor::platform {

/// Every variable of this process's environment; an entry without "=" is skipped.
std::map<std::string, std::string> processEnvironment();

} // namespace pelimor::platform
