#pragma once
// Folder creation and keeping a bad file out of the way, for the files Pelimor owns.

#include <filesystem>
#include <string_view>

namespace pelimor::platform {

/// Creates `folder` and any missing parents with the default mode; an existing folder is fine.
/// Throws `FileError` (from AtomicFile.h) with a readable message.
void createFolders(const std::filesystem::path &folder);

/// True when something is at `path` (a file, a folder, a device, through any symbolic links), or when the
/// system will not say; false only when nothing is there, a dangling link included.
bool entryExists(const std::filesystem::path &path);

/// Renames `path` within its folder to "<name>.<label>-<UTC time>" (time as 20260304T210745Z), adding
/// "-2", "-3" … when that name is taken, and never replaces anything. Returns the new path. Throws
/// `FileError` when the rename fails, leaving `path` where it was.
std::filesystem::path setAside(const std::filesystem::path &path, std::string_view label);

} // namespace pelimor::platform
