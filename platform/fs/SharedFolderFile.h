#pragma once
// Reading a file of ours by a name another user may have put something at.
//
// In a sticky folder that others may write (a shared XDG_CONFIG_HOME under /tmp, say) anybody can
// add a name, though only its owner can take it away again. The kernel guards writes there with two
// rules: protected_symlinks follows a link only when it belongs to the follower or to the folder's
// owner, and protected_regular refuses to open for writing an existing file that belongs to neither.
// A program that must not run on what another user chose for it applies the same two rules to what
// it reads, and, before it writes, to what it would write over (the atomic writer checks links only).
// None of these throws.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace pelimor::platform {

/// The kernel's rule for a shared folder: whether an entry that `entryOwner` owns, in the folder
/// whose status is `folder`, is another user's in a sticky folder others may write, so that neither
/// a link nor a file there may be trusted.
bool sharedFolderRefuses(const struct stat &folder, uid_t entryOwner);

/// The words for a link refused by that rule, the same for a read and a write.
std::string linkRefusal(const std::filesystem::path &link);

/// Why what stands at `path` (each link on the way to the file included) is another user's in a
/// shared sticky folder, naming it; none when it is not, or when nothing is there.
std::optional<std::string> foreignSharedEntry(const std::filesystem::path &path);

struct SharedFolderRead {
    enum class Outcome {
        /// Nothing there, or a link (of ours) to nothing.
        missing,
        read,
        /// Something is there but it is no regular file, too large, or could not be read.
        unreadable,
        /// Another user's link or file, not read; `refusal` says why.
        refused,
    };

    Outcome outcome = Outcome::missing;
    std::string data;
    std::string refusal;
};

/// Reads the regular file at `path`, following links only as protected_symlinks would and refusing
/// a file another user owns in a shared sticky folder. The file read is the one checked: the last
/// step is opened without following a link and its owner is taken from the open file. Opened without
/// blocking, so a FIFO put at the name cannot hang the caller.
SharedFolderRead readSharedFolderFile(const std::filesystem::path &path, std::size_t maxBytes = 64u << 20);

} // namespace pelimor::platform
