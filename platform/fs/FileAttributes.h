#pragma once
// What the file system says about one path, read without opening the file.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pelimor::platform {

struct FileAttributes {
    std::uint64_t size = 0;       ///< bytes
    double modifiedSince1970 = 0; ///< last modification, seconds since 1970 with fractions

    bool operator==(const FileAttributes &) const = default;
};

/// The attributes of a regular file. A final symlink is not followed (a link is not a regular file),
/// so a path an agent hands over cannot point the caller at a device or some other file; none for a
/// missing or unreachable path and for anything but a regular file.
std::optional<FileAttributes> regularFileAttributes(const std::filesystem::path &path);

} // namespace pelimor::platform
