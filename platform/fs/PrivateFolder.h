#pragma once
// A folder that holds a secret of the user's (the hook token). Everything in it is reached through
// the folder's open descriptor and never through a symlink, so neither a link put in the folder's
// place nor a second name for a file elsewhere can make us read or write some other file; and the
// folder must be the user's and closed to writes by anyone else, or entries in it could be swapped
// under us.

#include "platform/io/OwnedFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace pelimor::platform {

class PrivateFolder {
public:
    /// Which files count as the user's own when read.
    enum class Access {
        /// Any mode: the owner and the single name are what matter.
        anyMode,
        /// No access at all for the group or others as well: a secret others could have read, or
        /// written, is no secret.
        ownerOnly,
    };

    /// Opens `folder` as it is, changing nothing. None when it is missing, is a symlink (links above
    /// it are followed: they are the user's own layout), is not a folder, belongs to another user or
    /// may be written by the group or others.
    static std::optional<PrivateFolder> open(const std::filesystem::path &folder);

    /// Opens `folder`, first making it fit to hold a secret: missing folders are created 0700; a
    /// symlink in its place is removed (not what it points to) and a real folder made; a folder of
    /// ours that the group or others may write becomes 0700. Throws `FileError` (FileError.h) when
    /// it cannot be made fit: something other than a folder or a symlink is in its place, or the
    /// folder belongs to another user, whose folder we can neither trust nor repair.
    static PrivateFolder prepare(const std::filesystem::path &folder);

    PrivateFolder(PrivateFolder &&other) noexcept = default;
    PrivateFolder &operator=(PrivateFolder &&other) noexcept = default;
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    ~PrivateFolder() = default;

    /// The whole content of the entry `name` when it is a regular file (not a symlink, FIFO or
    /// device; opened without blocking), owned by this process's effective user, with no other name
    /// anywhere (a hard link could be any file of the user's, an API key say) and, for `ownerOnly`,
    /// no access for the group or others. None otherwise, or when it is larger than `maxBytes`.
    std::optional<std::string> readOwnFile(std::string_view name, Access access = Access::anyMode,
                                           std::size_t maxBytes = 64u << 20) const;

    /// Replaces the entry `name` atomically with a new file of `data` and `mode`, whatever was there:
    /// a symlink or another name of a hard-linked file is replaced, never written through, so what
    /// it led to keeps its content. A reader sees the old entry or the complete new file. Throws
    /// `FileError` on failure, leaving the old entry as it was.
    void replaceFile(std::string_view name, std::string_view data, mode_t mode) const;

    const std::filesystem::path &path() const { return path_; }

private:
    PrivateFolder(OwnedFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    OwnedFd fd_;
    std::filesystem::path path_;
};

} // namespace pelimor::platform
