#pragma once
// Files that hold a secret of the user's: folders created for the user alone, and the check that
// an existing file has not been readable or replaceable by anyone else.

#include <filesystem>

namespace pelimor::platform {

/// True when `path` itself (not a symlink) is a regular file owned by this process's effective user
/// that grants no access to the group or to others.
bool isPrivateRegularFile(const std::filesystem::path &path);

/// Removes the directory entry `path` (a symlink is removed, not its target); a missing entry is no
/// error. Throws `FileError` otherwise.
void removeFileEntry(const std::filesystem::path &path);

} // namespace pelimor::platform
