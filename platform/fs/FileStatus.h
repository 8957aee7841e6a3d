#pragma once
// Examining and reading files whose paths come from outside (an agent's hook payload, an agent's
// runtime folder). Only regular files are ever opened, and always without blocking, so a FIFO or a
// device put under such a name cannot hang the caller. None of these throws.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor::platform {

struct FileStatus {
    enum class Type { regular, directory, other };

    Type type = Type::other;
    std::uint64_t size = 0;
    /// The file system's number for the file (the inode); a file replaced under the same name gets
    /// another one.
    std::uint64_t fileNumber = 0;
    /// Last modification in seconds since 1970, fractions included.
    double modificationTime = 0;

    bool isRegular() const { return type == Type::regular; }
    bool isDirectory() const { return type == Type::directory; }
    bool operator==(const FileStatus &) const = default;
};

/// What `stat` says about `path`; none when it cannot be examined. With `followLastLink` false a final
/// symlink is described itself (type `other`), so a path handed over from outside cannot point the
/// caller at a device or some other file.
std::optional<FileStatus> fileStatus(const std::filesystem::path &path, bool followLastLink = true);

/// Reads up to `length` bytes of the regular file at `path` from `offset` on, handing them to `take` in
/// pieces of at most `chunkSize` bytes, so that a long range never stands in memory whole. The bytes
/// read, or none on the same failures as `readRegularFileRange` (then nothing was handed over).
std::optional<std::uint64_t> readRegularFileChunks(const std::filesystem::path &path, std::uint64_t offset,
                                                   std::uint64_t length,
                                                   std::optional<std::uint64_t> fileNumber,
                                                   std::size_t chunkSize,
                                                   const std::function<void(std::string_view)> &take);

/// Up to `length` bytes of the regular file at `path` from `offset` on; fewer at the end of the file.
/// None when the file cannot be opened, is not (or no longer) a regular file, has another file number
/// than `fileNumber` when that is given, or cannot be read at that offset.
std::optional<std::string> readRegularFileRange(const std::filesystem::path &path, std::uint64_t offset,
                                                std::size_t length,
                                                std::optional<std::uint64_t> fileNumber = std::nullopt);

} // namespace pelimor::platform
