#pragma once
// Reading a small file of our own that sits beside a file of the user's, where a link or anything
// else put at its name must not make us read some other file as ours.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace pelimor::platform {

struct LinkFreeRead {
    enum class Outcome {
        /// Nothing at the name.
        missing,
        read,
        /// Something is there that is not ours to read: a symbolic link, no regular file, one larger
        /// than allowed, or one that could not be read.
        unreadable,
    };
    Outcome outcome = Outcome::missing;
    std::string data;
};

/// Reads the regular file at `path` without following a symbolic link at its last step, without
/// blocking on a FIFO, and only when it is at most `maxBytes` long. None of this throws.
LinkFreeRead readWithoutFollowing(const std::filesystem::path &path, std::size_t maxBytes);

/// Which file a path names: its device and inode, links followed, and its birth time. A file deleted
/// and written anew at the same name can take the very device and inode numbers the old one had,
/// never its birth time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    /// Seconds and nanoseconds since the epoch; none where the file system keeps no birth time.
    std::optional<std::pair<std::int64_t, std::uint32_t>> born;
    bool operator==(const FileIdentity &) const = default;
};

/// None when nothing can be examined at `path`.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path &path);

} // namespace pelimor::platform
