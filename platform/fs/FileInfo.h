#pragma once
// Questions about files that std::filesystem answers awkwardly or not at all: whether this process
// may run a file, a file's modification time as a plain number, and a folder's entries in the order
// the file system lists them. None of these throws; a file that cannot be examined counts as absent.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelimor::platform {

/// True when `path` (symlinks followed) is a regular file that this process may execute.
bool isExecutableFile(const std::filesystem::path &path);

/// Names of the entries of the folder `path` in directory order, without "." and "..". Empty when
/// the folder is missing or cannot be listed.
std::vector<std::string> directoryEntryNames(const std::filesystem::path &path);

} // namespace pelimor::platform
