#pragma once
// Telling whether a file changed since it was last read, without reading it again: its version is the
// file it is (device and inode), its size and its modification and change times to the nanosecond.
// Any write changes the change time, whoever makes it and whatever time the writer sets as the
// modification time; a file put in place by rename is another inode. None of these throws.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelimor::platform {

struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    /// Nanoseconds since 1970.
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool regular = false;

    bool operator==(const FileVersion &) const = default;
};

/// The version of what `path` names, links followed; none when nothing is there or it cannot be
/// examined.
std::optional<FileVersion> fileVersion(const std::filesystem::path &path);

/// Whether the file changed so lately that a second write within the same tick of the file system's
/// clock, of the same size, could still come and leave its version as it is: what was read of it is
/// not to be trusted beyond the next look. The file system's clock ticks in a few milliseconds on
/// local disks and in whole seconds on some others; 2 s covers both.
bool changedRecently(const FileVersion &version);

/// A whole regular file read only when it is no larger than a bound.
struct BoundedRead {
    enum class Outcome {
        read,
        /// Nothing at the path (or a folder on the way is missing).
        missing,
        /// Larger than the bound, by its size or by what reading it found: nothing of it is kept.
        tooLarge,
        /// There, but not a regular file, or it could not be opened or read.
        unreadable,
    };
    Outcome outcome = Outcome::missing;
    /// The contents, for `read` only.
    std::string text;
    /// The version of the very file opened, taken before it was read; none when nothing was opened.
    std::optional<FileVersion> version;
};

/// Reads the regular file at `path` when it holds at most `maxBytes`, reading never more than one byte
/// past them however large the file has grown since it was opened; opens without blocking, so that
/// a FIFO or device under the name cannot hang the caller.
BoundedRead readBoundedFile(const std::filesystem::path &path, std::size_t maxBytes);

} // namespace pelimor::platform
