#pragma once
// Where the user's files are. The home folder comes from the password database so that every
// process of the user (the application, a hook tool started by any agent) computes the same paths
// whatever its environment says.

#include <filesystem>

namespace pelimor::platform {

/// The home folder of the real user (getpwuid(getuid())); `$HOME` when the lookup fails.
std::filesystem::path realHomeDirectory();

/// The per-user data folder: `$XDG_DATA_HOME` when it is an absolute path, else `~/.local/share`
/// under the real home folder.
std::filesystem::path userDataDirectory();

/// The per-user configuration folder: `$XDG_CONFIG_HOME` when it is an absolute path, else `~/.config`
/// under the real home folder.
std::filesystem::path userConfigDirectory();

} // namespace pelimor::platform
