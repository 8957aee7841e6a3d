#include "platform/fs/AtomicFile.h"

#include "platform/fs/SharedFolderFile.h"
#include "platform/fs/WriteLeftovers.h"
#include "platform/io/DeadlineRead.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <string>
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

namespace {

/// The kernel has no files without a name, or this file system does not make them.
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

std::string procEntry(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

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
    removeLeftoversOf(target_);

    // Created 0600; the final mode is set before any byte is written, so a file meant to be private
    // never exists readable by others, and a public one is complete before it appears.
    OwnedFd writer(unnamedCopies ? ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1);
    if (!writer.isOpen() && (!unnamedCopies || noUnnamedFiles(errno))) {
        // A file system without unnamed files: the copy has its name from the start, marked as one to
        // delete whatever it holds until it is whole.
        for (int attempt = 0; attempt < 8 && !writer.isOpen(); ++attempt) {
            temporary_ = leftoverName(target_);
            writer =
                OwnedFd(::open(temporary_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!writer.isOpen() && errno != EEXIST) {
                break;
            }
        }
        named_ = writer.isOpen();
        if (named_) {
            // Empty and unmarked for this one step, which the clean-up allows for (see WriteLeftovers.h).
            (void)markAsUnfinished(writer.get());
        }
    }
    if (!writer.isOpen()) {
        throw FileError("could not create a file in " + folder.string() + ": " + errorText(errno));
    }
    const std::string shown = named_ ? temporary_ : "a new file in " + folder.string();
    try {
        if (::fchmod(writer.get(), mode) != 0) {
            throw FileError("could not set the mode of " + shown + ": " + errorText(errno));
        }
        if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(writer.get(), existing.st_uid, existing.st_gid) != 0) {
            // Keeping the owner only works for a privileged writer; otherwise the file becomes ours,
            // with the mode set above, which is what a user editing it by hand would get too.
        }
        writeAll(writer.get(), data, shown);
        if (const std::optional<std::string> digest = leftoverDigest(data)) {
            (void)markAsLeftover(writer.get(), *digest);
        }
        if (::fsync(writer.get()) != 0) {
            throw FileError("could not sync " + shown + ": " + errorText(errno));
        }
        // Looked at through a descriptor for reading only, so that once the copy is in place and the
        // one for writing let go, no one, this process included, has it open for writing.
        fd_ = OwnedFd(::open(procEntry(writer.get()).c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd_.isOpen() && named_) {
            fd_ = OwnedFd(::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!fd_.isOpen()) {
            throw FileError("could not open " + shown + " again: " + errorText(errno));
        }
        // Until then the copy stays open for writing: under a name beside the target it is marked as a
        // file to delete, and being open for writing is what tells another write's clean-up that it is
        // still to go in rather than left behind.
        writer_ = std::move(writer);
    } catch (...) {
        if (named_) {
            ::unlink(temporary_.c_str());
        }
        throw;
    }
    if (!named_) {
        temporary_ = procEntry(fd_.get());
    }
}

StagedFile::~StagedFile() {
    if (named_ && !committed_) {
        ::unlink(temporary_.c_str());
    }
}

void StagedFile::release() {
    committed_ = true;
    // Synced when it was written, so the close can report nothing the caller could act on.
    writer_.reset();
}

const std::string &StagedFile::name() {
    if (named_) {
        return temporary_;
    }
    // A name taken meanwhile (16 random digits) is tried again; linking through /proc serves kernels
    // that keep linking a descriptor itself to privileged processes.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = leftoverName(target_);
        int linked = ::linkat(fd_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) {
            linked =
                ::linkat(AT_FDCWD, procEntry(fd_.get()).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (linked == 0) {
            temporary_ = std::move(name);
            named_ = true;
            return temporary_;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw FileError("could not name the new " + target_.string() + ": " + errorText(errno));
}

void StagedFile::commit(bool syncFolder) {
    name();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        throw FileError("could not replace " + target_.string() + ": " + errorText(error));
    }
    release();
    unmarkLeftover(fd_.get()); // in its place, it is no longer a file a write left behind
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
