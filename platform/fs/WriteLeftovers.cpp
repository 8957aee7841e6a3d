#include "platform/fs/WriteLeftovers.h"

#include "platform/crypto/Sha256.h"
#include "platform/fs/FileError.h"
#include "platform/io/DeadlineRead.h"
#include "platform/io/OwnedFd.h"
#include "platform/proc/FileWriters.h"
#include "platform/random/SecureRandom.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {

constexpr const char *markName = "user.pelimor.leftover-sha256";
/// The mark's value for a file still being filled.
constexpr std::string_view unfinished = "unfinished";
constexpr std::size_t suffixDigits = 16;
/// Larger than any file Pelimor writes; a bigger file under such a name is not read to be judged.
constexpr std::size_t largestLeftover = 256u << 20;

std::string prefixFor(const std::filesystem::path &target) {
    return "." + target.filename().string() + ".pelimor-";
}

bool hasLeftoverForm(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + suffixDigits || !name.starts_with(prefix)) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> markOf(int fd) {
    char value[80];
    const ssize_t n = ::fgetxattr(fd, markName, value, sizeof value);
    if (n < 0) {
        return std::nullopt;
    }
    return std::string(value, static_cast<std::size_t>(n));
}

/// The file open at `fd` still holds what its mark says it may be deleted with; or, unmarked, nothing
/// at all: a copy created under its name and ended before the next step could mark it, which holds
/// nothing anyone could lose.
bool holdsWhatItsMarkSays(int fd, const struct stat &st) {
    const std::optional<std::string> mark = markOf(fd);
    if (!mark) {
        return st.st_size == 0 && (errno == ENODATA || errno == ENOTSUP);
    }
    if (*mark == unfinished) {
        return true;
    }
    if (static_cast<std::size_t>(st.st_size) > largestLeftover) {
        return false;
    }
    std::string contents(static_cast<std::size_t>(st.st_size), '\0');
    const Filled filled = fill(fd, contents.data(), contents.size());
    char more = 0;
    if (filled.failed || filled.got != contents.size() || ::read(fd, &more, 1) != 0) {
        return false;
    }
    return leftoverDigest(contents) == *mark;
}

} // namespace

std::string leftoverName(const std::filesystem::path &target) {
    const std::optional<std::string> suffix = secureRandomHex(suffixDigits / 2);
    if (!suffix) {
        throw FileError("could not name a file beside " + target.string() + ": no random bytes");
    }
    return (target.parent_path() / (prefixFor(target) + *suffix)).string();
}

std::optional<std::string> leftoverDigest(std::string_view contents) {
    try {
        return sha256Hex(contents);
    } catch (const std::exception &) {
        return std::nullopt; // no crypto library: nothing is marked, and nothing deleted
    }
}

bool markAsLeftover(int fd, const std::string &digest) {
    return ::fsetxattr(fd, markName, digest.data(), digest.size(), 0) == 0;
}

bool markAsUnfinished(int fd) {
    return ::fsetxattr(fd, markName, unfinished.data(), unfinished.size(), 0) == 0;
}

void unmarkLeftover(int fd) {
    (void)::fremovexattr(fd, markName);
}

void removeLeftoversOf(const std::filesystem::path &target) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const std::string prefix = prefixFor(target);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return;
    }
    DIR *entries = ::fdopendir(folderFd);
    if (entries == nullptr) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        if (!hasLeftoverForm(entry->d_name, prefix)) {
            continue;
        }
        // Judged on the open file, and deleted only while the name still holds that very file.
        const OwnedFd fd(
            ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !holdsWhatItsMarkSays(fd.get(), st) || openForWritingNow(fd.get(), st.st_dev, st.st_ino)) {
            continue;
        }
        struct stat atName {};
        if (::fstatat(folderFd, entry->d_name, &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
            atName.st_dev == st.st_dev && atName.st_ino == st.st_ino) {
            (void)::unlinkat(folderFd, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

} // namespace pelimor::platform
