#pragma once
// User names from the password database.

#include <optional>
#include <string>
#include <sys/types.h>

namespace pelimor::platform {

/// The login name of `uid`; none when the password database has no entry for it.
std::optional<std::string> userName(uid_t uid);

} // namespace pelimor::platform
