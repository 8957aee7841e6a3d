#pragma once
// Folder creation and keeping a bad file out of the way, for the files Pelimor owns.

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace pelimor::platform {

/// Creates `folder` and every missing folder above it with `mode` (0700 for folders that hold a
/// secret); folders that exist are left as they are. Throws `FileError` (from AtomicFile.h) with a
/// readable message when one cannot be created or `folder` is not a folder.
void createFolders(const std::filesystem::path &folder, mode_t mode = 0777);

/// True when something is at `path` (a file, a folder, a device, through any symbolic links), or when the
/// system will not say; false only when nothing is there, a dangling link included.
bool entryExists(const std::filesystem::path &path);

/// Renames `path` within its folder to "<name>.<label>-<UTC time>" (time as 20260304T210745Z), adding
/// "-2", "-3" … when that name is taken, and never replaces anything. Returns the new path. Throws
/// `FileError` when the rename fails, leaving `path` where it was.
std::filesystem::path setAside(const std::filesystem::path &path, std::string_view label);

} // namespace pelimor::platform
