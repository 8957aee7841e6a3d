/*
 * Gives a path's size and modification time from lstat without opening it; a symlink or anything
 * but a regular file yields nothing.
 */
#include "platform/fs/FileAttributes.h"

#include <sys/stat.h>

namespace pelimor::platform {

std::optional<FileAttributes> regularFileAttributes(const std::filesystem::path &path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // Nanoseconds become a fraction of a second: 5 s and 250000000 ns give 5.25.
    return FileAttributes{static_cast<std::uint64_t>(st.st_size),
                          static_cast<double>(st.st_mtim.tv_sec) +
                              static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
}

} // namespace pelimor::platform
