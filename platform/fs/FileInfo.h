#pragma once
// Questions about files that std::filesystem answers awkwardly or not at all: whether this process
// may run a file, whether a file's mode lets it be written, how many names a file has, and a folder's
// entries in the order the file system lists them. None of these throws; a file that cannot be
// examined counts as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelimor::platform {

/// True when `path` (symlinks followed) is a regular file that this process may execute.
bool isExecutableFile(const std::filesystem::path &path);

/// True when the mode bits of `path` (symlinks followed) let this process write it: the owner's bit
/// when the process owns the file, the group's bit when it belongs to the file's group, else the
/// others' bit. Unlike access(2) this holds for the superuser too, so a file its owner marked
/// read-only reads as read-only whoever asks. False when the file cannot be examined.
bool modeAllowsWriting(const std::filesystem::path &path);

/// How many names (hard links) the file at `path` (symlinks followed) has; none when it cannot be
/// examined.
std::optional<std::uint64_t> hardLinkCount(const std::filesystem::path &path);

/// Names of the entries of the folder `path` in directory order, without "." and "..". Empty when
/// the folder is missing or cannot be listed.
std::vector<std::string> directoryEntryNames(const std::filesystem::path &path);

} // namespace pelimor::platform
