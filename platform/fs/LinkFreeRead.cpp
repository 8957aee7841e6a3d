/*
 * Reads a small file by name without following a link at its last step, judging the file on its
 * open descriptor, and names a file by device, inode and birth time through statx.
 */
#include "platform/fs/LinkFreeRead.h"

#include "platform/io/DeadlineRead.h"
#include "platform/io/OwnedFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pelimor::platform {

LinkFreeRead readWithoutFollowing(const std::filesystem::path &path, std::size_t maxBytes) {
    using Outcome = LinkFreeRead::Outcome;
    // O_NOFOLLOW makes the open fail when the last step is a symlink, and O_NONBLOCK lets a FIFO's
    // open return at once instead of waiting for a writer.
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only ENOENT counts as missing; a symlink at the name fails with ELOOP and so counts as
        // unreadable.
        return {errno == ENOENT ? Outcome::missing : Outcome::unreadable, {}};
    }
    // Judged on the open file, so nothing can be swapped in between the check and the read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > maxBytes) {
        return {Outcome::unreadable, {}};
    }
    // Sized from fstat, so a file that grew since is read only up to that size.
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    const Filled filled = fill(fd.get(), data.data(), data.size());
    if (filled.failed) {
        return {Outcome::unreadable, {}};
    }
    // Keeps only the bytes that fill reports as got.
    data.resize(filled.got);
    return {Outcome::read, std::move(data)};
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path &path) {
    struct statx st {};
    // Without AT_SYMLINK_NOFOLLOW, links are followed; the birth time is asked for but may not
    // come back.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &st) != 0) {
        return std::nullopt;
    }
    FileIdentity identity{makedev(st.stx_dev_major, st.stx_dev_minor), static_cast<ino_t>(st.stx_ino),
                          std::nullopt};
    // A file system without birth times leaves STATX_BTIME clear, and born stays none.
    if ((st.stx_mask & STATX_BTIME) != 0) {
        identity.born = std::pair{static_cast<std::int64_t>(st.stx_btime.tv_sec), st.stx_btime.tv_nsec};
    }
    return identity;
}

} // namespace pelimor::platform
