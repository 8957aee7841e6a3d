#include "platform/fs/SharedFolderFile.h"

#include "platform/io/DeadlineRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {

namespace fs = std::filesystem;

// Bound on links followed, loops included.
constexpr int maxLinks = 40;

/// Whether `entry`, owned by `owner`, is refused by the shared folder rule; a folder that cannot be
/// examined is taken as not shared, as the kernel's rules would not apply to it either.
bool othersIn(const fs::path &entry, uid_t owner) {
    fs::path folder = entry.parent_path();
    // A bare name such as "a" has an empty parent: its folder is the current one.
    if (folder.empty()) {
        folder = ".";
    }
    struct stat st {};
    // A folder that stat cannot examine is never refusing.
    return ::stat(folder.c_str(), &st) == 0 && sharedFolderRefuses(st, owner);
}

std::string fileRefusal(const fs::path &file) {
    return "refusing to use " + file.string() + ": it belongs to another user in a shared folder";
}

std::optional<fs::path> nextInChain(const fs::path &link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    if (error) {
        return std::nullopt;
    }
    // A relative target is taken from the link's folder: link /tmp/x/a to "b" gives /tmp/x/b.
    return target.is_absolute() ? target : link.parent_path() / target;
}

} // namespace

bool sharedFolderRefuses(const struct stat &folder, uid_t entryOwner) {
    // Both bits are needed: /tmp at 1777 is shared, a folder at 0777 is not.
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    // With euid 1000 in a root-owned shared folder, an entry of uid 1001 is refused, one of uid 0
    // or 1000 is not.
    return shared && entryOwner != ::geteuid() && entryOwner != folder.st_uid;
}

std::string linkRefusal(const fs::path &link) {
    return "refusing to follow link " + link.string() + ": it belongs to another user in a shared folder";
}

std::optional<std::string> foreignSharedEntry(const fs::path &path) {
    fs::path current = path;
    for (int depth = 0; depth < maxLinks; ++depth) {
        struct stat st {};
        // Nothing at this step, including a link that points to nothing, gives no refusal.
        if (::lstat(current.c_str(), &st) != 0) {
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) {
            return othersIn(current, st.st_uid) ? std::optional(fileRefusal(current)) : std::nullopt;
        }
        // Another user's link is refused before it is read, as protected_symlinks would.
        if (othersIn(current, st.st_uid)) {
            return linkRefusal(current);
        }
        const auto next = nextInChain(current);
        if (!next) {
            return std::nullopt;
        }
        current = *next;
    }
    // A chain longer than maxLinks reports no refusal.
    return std::nullopt;
}

SharedFolderRead readSharedFolderFile(const fs::path &path, std::size_t maxBytes) {
    SharedFolderRead result;
    fs::path current = path;
    for (int depth = 0; depth < maxLinks; ++depth) {
        struct stat st {};
        // ENOENT here also covers a link of ours that points to nothing, since current is then its
        // target.
        if (::lstat(current.c_str(), &st) != 0) {
            result.outcome =
                errno == ENOENT ? SharedFolderRead::Outcome::missing : SharedFolderRead::Outcome::unreadable;
            return result;
        }
        if (S_ISLNK(st.st_mode)) {
            if (othersIn(current, st.st_uid)) {
                result.outcome = SharedFolderRead::Outcome::refused;
                result.refusal = linkRefusal(current);
                return result;
            }
            const auto next = nextInChain(current);
            if (!next) {
                result.outcome = SharedFolderRead::Outcome::unreadable;
                return result;
            }
            current = *next;
            continue;
        }
        // Not following a link here: a link put at the name since the look above is looked at anew.
        const int fd = ::open(current.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // ELOOP means a link was put at the name since the lstat; the loop looks at it anew,
            // and this counts toward maxLinks.
            if (errno == ELOOP) {
                continue;
            }
            result.outcome =
                errno == ENOENT ? SharedFolderRead::Outcome::missing : SharedFolderRead::Outcome::unreadable;
            return result;
        }
        struct stat opened {};
        // The type and size are taken from the file actually opened; the bound holds for its size
        // at that moment.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
            static_cast<std::size_t>(opened.st_size) > maxBytes) {
            ::close(fd);
            result.outcome = SharedFolderRead::Outcome::unreadable;
            return result;
        }
        // The owner comes from the open file, but its folder is still looked up by path.
        if (othersIn(current, opened.st_uid)) {
            ::close(fd);
            result.outcome = SharedFolderRead::Outcome::refused;
            result.refusal = fileRefusal(current);
            return result;
        }
        std::string &data = result.data;
        data.resize(static_cast<std::size_t>(opened.st_size));
        const Filled filled = fill(fd, data.data(), data.size());
        ::close(fd);
        // Keeps only the bytes that fill got; if the read failed, the outcome is unreadable.
        data.resize(filled.got);
        result.outcome =
            filled.failed ? SharedFolderRead::Outcome::unreadable : SharedFolderRead::Outcome::read;
        return result;
    }
    // Reached after maxLinks steps, whether from links or from ELOOP retries.
    result.outcome = SharedFolderRead::Outcome::unreadable; // a loop of links
    return result;
}

} // namespace pelimor::platform
