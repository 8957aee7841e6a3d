#include "platform/fs/PrivateFolder.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/io/DeadlineRead.h"
#include "platform/io/OwnedFd.h"
#include "platform/random/SecureRandom.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelimor::platform {
namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One entry of the folder itself: a longer path would walk through whatever folders or links its
// other components name.
bool isSingleName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool writableByOthers(const struct stat &st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Opens the entry `name` of `parent` as a folder when it is one of ours. A symlink there is removed
// and a real folder made in its place; the retry bound only matters when someone keeps putting a
// link back, which the parent's owner alone can do.
int openFitFolder(int parent, const std::string &name, const std::filesystem::path &shown) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
            throw FileError("could not create the folder " + shown.string() + ": " + errorText(errno));
        }
        const int fd = ::openat(parent, name.c_str(), folderFlags);
        if (fd >= 0) {
            return fd;
        }
        const int error = errno;
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            throw FileError("could not open the folder " + shown.string() + ": " + errorText(error));
        }
        if (S_ISDIR(st.st_mode)) {
            throw FileError("could not open the folder " + shown.string() + ": " + errorText(error));
        }
        if (!S_ISLNK(st.st_mode)) {
            throw FileError("could not create the folder " + shown.string() + ": it is not a folder");
        }
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
            throw FileError("could not remove the link " + shown.string() + ": " + errorText(errno));
        }
    }
    throw FileError("could not create the folder " + shown.string() + ": it keeps being replaced by a link");
}

int openOrMakeFolder(const std::filesystem::path &folder) {
    const std::string name = folder.filename().string();
    if (!isSingleName(name)) {
        // "/", "." or "..": nothing to create or unlink, only to check.
        const int fd = ::open(folder.c_str(), folderFlags);
        if (fd < 0) {
            throw FileError("could not open the folder " + folder.string() + ": " + errorText(errno));
        }
        return fd;
    }
    std::filesystem::path parent = folder.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    createFolders(parent, 0700);
    const OwnedFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.get() < 0) {
        throw FileError("could not open the folder " + parent.string() + ": " + errorText(errno));
    }
    return openFitFolder(parentFd.get(), name, folder);
}

std::string randomSuffix() {
    std::optional<std::string> suffix = secureRandomHex(6);
    if (!suffix) {
        throw FileError("could not make a temporary file name: no random bytes");
    }
    return std::move(*suffix);
}

} // namespace

std::optional<PrivateFolder> PrivateFolder::open(const std::filesystem::path &folder) {
    OwnedFd fd(::open(folder.c_str(), folderFlags));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || writableByOthers(st)) {
        return std::nullopt;
    }
    return PrivateFolder(std::move(fd), folder);
}

PrivateFolder PrivateFolder::prepare(const std::filesystem::path &folder) {
    OwnedFd fd(openOrMakeFolder(folder));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        throw FileError("could not examine the folder " + folder.string() + ": " + errorText(errno));
    }
    if (st.st_uid != ::geteuid()) {
        throw FileError("the folder " + folder.string() + " belongs to another user");
    }
    // Through the descriptor: the folder we checked is the one we close, even if its name moved.
    if (writableByOthers(st) && ::fchmod(fd.get(), 0700) != 0) {
        throw FileError("could not make the folder " + folder.string() + " private: " + errorText(errno));
    }
    return PrivateFolder(std::move(fd), folder);
}

std::optional<std::string> PrivateFolder::readOwnFile(std::string_view name, Access access,
                                                      std::size_t maxBytes) const {
    if (!isSingleName(name)) {
        return std::nullopt;
    }
    // O_NONBLOCK keeps a FIFO put under the name from hanging the open; what was opened is then
    // judged on the descriptor, so nothing can be swapped in between the check and the read.
    const OwnedFd fd(::openat(fd_.get(), std::string(name).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || static_cast<std::size_t>(st.st_size) > maxBytes) {
        return std::nullopt;
    }
    if (access == Access::ownerOnly && (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    const Filled filled = fill(fd.get(), out.data(), out.size());
    if (filled.failed) {
        return std::nullopt;
    }
    out.resize(filled.got);
    return out;
}

void PrivateFolder::replaceFile(std::string_view name, std::string_view data, mode_t mode) const {
    const std::filesystem::path shown = path_ / std::string(name);
    if (!isSingleName(name)) {
        throw FileError("could not write " + shown.string() + ": not a file name");
    }
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temporary = "." + std::string(name) + "." + randomSuffix();
        // Created private; the final mode is set before the first byte is written.
        raw = ::openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600);
        if (raw < 0 && errno != EEXIST) {
            throw FileError("could not create a file in " + path_.string() + ": " + errorText(errno));
        }
    }
    if (raw < 0) {
        throw FileError("could not create a file in " + path_.string() + ": every temporary name is taken");
    }
    OwnedFd fd(raw);
    try {
        if (::fchmod(fd.get(), mode & 07777) != 0) {
            throw FileError("could not set the mode of " + shown.string() + ": " + errorText(errno));
        }
        writeAll(fd.get(), data, shown.string());
        if (::fsync(fd.get()) != 0) {
            throw FileError("could not sync " + shown.string() + ": " + errorText(errno));
        }
        if (::close(fd.release()) != 0) {
            throw FileError("could not close " + shown.string() + ": " + errorText(errno));
        }
        // The rename replaces the entry itself: a symlink or a hard link's name goes, its file stays.
        if (::renameat(fd_.get(), temporary.c_str(), fd_.get(), std::string(name).c_str()) != 0) {
            throw FileError("could not replace " + shown.string() + ": " + errorText(errno));
        }
    } catch (...) {
        ::unlinkat(fd_.get(), temporary.c_str(), 0);
        throw;
    }
    // Makes the rename itself durable.
    (void)::fsync(fd_.get());
}

} // namespace pelimor::platform
