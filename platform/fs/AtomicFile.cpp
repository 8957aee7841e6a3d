#include "platform/fs/AtomicFile.h"

#include "platform/fs/SharedFolderFile.h"
#include "platform/io/DeadlineRead.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <random>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {
namespace {

// The rule the kernel applies with protected_symlinks, which never sees these links because they are
// resolved here: in a sticky, world-writable folder a link is followed only when it belongs to us or
// to the folder's owner, so another user cannot plant one that turns our write onto a file of ours.
void refuseUnprotectedLink(const std::filesystem::path &link, const struct stat &linkStatus) {
    std::filesystem::path folder = link.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) {
        throw FileError("could not check the folder of link " + link.string() + ": " + errorText(errno));
    }
    if (sharedFolderRefuses(folderStatus, linkStatus.st_uid)) {
        throw FileError(linkRefusal(link));
    }
}

} // namespace

// Follows a chain of symlinks to the file that is really written; a dangling link gives its target
// path so the write creates the file the link names. A link the kernel would not follow is refused.
std::filesystem::path resolvedTarget(const std::filesystem::path &path) {
    std::filesystem::path current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        refuseUnprotectedLink(current, st);
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) {
            throw FileError("could not read link " + current.string() + ": " + ec.message());
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    throw FileError("too many levels of symbolic links at " + path.string());
}

void syncFolderOf(const std::filesystem::path &file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        (void)::fsync(dirfd);
        ::close(dirfd);
    }
}

void writeFileAtomically(const std::filesystem::path &path, std::string_view data, mode_t newFileMode) {
    StagedFile(path, data, newFileMode).commit();
}

StagedFile::StagedFile(const std::filesystem::path &path, std::string_view data, mode_t newFileMode,
                       bool replaceMode)
    : target_(resolvedTarget(path)) {
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }

    struct stat existing {};
    bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        throw FileError(target_.string() + " is not a regular file");
    }
    exists = exists && !replaceMode;
    const mode_t mode = exists ? (existing.st_mode & 07777) : (newFileMode & 07777);

    std::string name = ".";
    name += target_.filename().string();
    name += ".XXXXXX";
    std::string temporary = (folder / name).string();
    // mkstemp creates 0600; the final mode is set before any byte is written, so a file meant to be
    // private never exists readable by others, and a public one is complete before it appears.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        throw FileError("could not create a file in " + folder.string() + ": " + errorText(errno));
    }
    try {
        if (::fchmod(fd, mode) != 0) {
            throw FileError("could not set the mode of " + temporary + ": " + errorText(errno));
        }
        if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
            // Keeping the owner only works for a privileged writer; otherwise the file becomes ours.
            (void)::fchown(fd, existing.st_uid, existing.st_gid);
        }
        writeAll(fd, data, temporary);
        if (::fsync(fd) != 0) {
            throw FileError("could not sync " + temporary + ": " + errorText(errno));
        }
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw FileError("could not close " + temporary + ": " + errorText(error));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    temporary_ = std::move(temporary);
}

StagedFile::~StagedFile() {
    if (!committed_) {
        ::unlink(temporary_.c_str());
    }
}

void StagedFile::commit(bool syncFolder) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        throw FileError("could not replace " + target_.string() + ": " + errorText(error));
    }
    committed_ = true;
    if (syncFolder) {
        syncFolderOf(target_); // make the rename itself durable
    }
}

std::optional<std::string> readRegularFile(const std::filesystem::path &path, std::size_t maxBytes) {
    auto snapshot = readFileSnapshot(path, maxBytes);
    if (!snapshot) {
        return std::nullopt;
    }
    return std::move(snapshot->data);
}

std::optional<FileSnapshot> readFileSnapshot(const std::filesystem::path &path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    FileSnapshot snapshot{.data = {}, .device = st.st_dev, .inode = st.st_ino};
    std::string &out = snapshot.data;
    out.resize(static_cast<std::size_t>(st.st_size));
    // A read that fails part way keeps what came before it, as a file cut short would.
    const std::size_t got = fill(fd, out.data(), out.size()).got;
    ::close(fd);
    out.resize(got);
    return snapshot;
}

} // namespace pelimor::platform
