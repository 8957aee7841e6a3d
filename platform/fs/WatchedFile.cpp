#include "platform/fs/WatchedFile.h"

#include "platform/proc/ProcessDescriptors.h"
#include "platform/proc/ProcessTable.h"
#include "platform/random/SecureRandom.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace pelimor::platform {
namespace {

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/// The kernel lacks the flag, or the file system does not do it.
bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

/// A free name beside `file` for a file moved out of its way.
std::string asideName(const std::filesystem::path &file) {
    const std::optional<std::string> suffix = secureRandomHex(8);
    if (!suffix) {
        throw FileError("could not move " + file.string() + " aside: no random bytes");
    }
    return (file.parent_path() / ("." + file.filename().string() + ".aside-" + *suffix)).string();
}

} // namespace

void pauseForWriter() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool openForWritingAnywhere(dev_t device, ino_t inode) {
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    const int root = ::dirfd(proc);
    bool found = false;
    while (const dirent *process = found ? nullptr : ::readdir(proc)) {
        if (!isNumberedEntry(process->d_name)) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::strtol(process->d_name, nullptr, 10));
        found = anyDescriptor(root, pid, [&](int folder, const char *name) {
            struct stat st {};
            if (::fstatat(folder, name, &st, 0) != 0 || st.st_dev != device || st.st_ino != inode) {
                return false;
            }
            // The descriptor's access mode is in its "flags:" line, in octal.
            std::ifstream info(std::string("/proc/") + process->d_name + "/fdinfo/" + name);
            std::string key;
            std::string value;
            while (info >> key >> value) {
                if (key == "flags:") {
                    return (std::strtoul(value.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY;
                }
            }
            return false;
        });
    }
    ::closedir(proc);
    return found;
}

WatchedFile::WatchedFile(const std::filesystem::path &path, bool leases, std::size_t maxBytes)
    : target_(resolvedTarget(path)) {
    try {
        look(leases, maxBytes);
    } catch (...) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw;
    }
}

void WatchedFile::look(bool leases, std::size_t maxBytes) {
    fd_ = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        if (errno == ENOENT) {
            return;
        }
        throw FileError("could not open " + target_.string() + ": " + errorText(errno));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw FileError(target_.string() + " is not a regular file");
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (leases) {
        // A broken lease signals its holder, with SIGIO unless told otherwise, whose default is to
        // end the process: the signal is one that is ignored by default, and then no one's at all.
        (void)::fcntl(fd_, F_SETSIG, SIGURG);
        if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            leased_ = true;
            (void)::fcntl(fd_, F_SETOWN, 0);
        } else if (errno == EAGAIN) {
            state_ = State::busy; // refused because someone has it open for writing
            return;
        }
    }
    if (!leased_ && openForWritingAnywhere(device_, inode_)) {
        state_ = State::busy;
        return;
    }
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileError("could not read " + target_.string() + ": " + errorText(errno));
        }
        if (n == 0) {
            break;
        }
        data_.append(buffer, static_cast<std::size_t>(n));
        if (data_.size() > maxBytes) {
            throw FileError(target_.string() + " is too large");
        }
    }
    if (::fstat(fd_, &st) != 0) {
        throw FileError("could not examine " + target_.string() + ": " + errorText(errno));
    }
    size_ = st.st_size;
    modified_ = st.st_mtim;
    changed_ = st.st_ctim;
    // A file that grew or shrank while it was read was being written.
    state_ = static_cast<std::size_t>(size_) == data_.size() ? State::read : State::busy;
}

WatchedFile::~WatchedFile() {
    if (fd_ >= 0) {
        ::close(fd_); // gives the lease back
    }
}

bool WatchedFile::unchanged() const {
    if (state_ == State::missing) {
        struct stat st {};
        return ::lstat(target_.c_str(), &st) != 0 && errno == ENOENT;
    }
    if (state_ != State::read) {
        return false;
    }
    if (leased_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) {
        return false; // someone opened it for writing or truncated it
    }
    struct stat held {};
    struct stat atPath {};
    if (::fstat(fd_, &held) != 0 || held.st_size != size_ || !sameTime(held.st_mtim, modified_) ||
        !sameTime(held.st_ctim, changed_)) {
        return false;
    }
    if (::stat(target_.c_str(), &atPath) != 0 || atPath.st_dev != device_ || atPath.st_ino != inode_) {
        return false; // another file was renamed into its place
    }
    return leased_ || !openForWritingAnywhere(device_, inode_);
}

bool WatchedFile::untouchedAt(const std::string &aside) const {
    struct stat there {};
    if (::stat(aside.c_str(), &there) != 0 || there.st_dev != device_ || there.st_ino != inode_) {
        return false;
    }
    if (leased_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) {
        return false;
    }
    // The rename itself changes the status time, so only the contents' size and time are compared.
    struct stat held {};
    if (::fstat(fd_, &held) != 0 || held.st_size != size_ || !sameTime(held.st_mtim, modified_)) {
        return false;
    }
    return leased_ || !openForWritingAnywhere(device_, inode_);
}

bool WatchedFile::replaceWith(StagedFile &staged) {
    const std::string &temporary = staged.temporary();
    if (state_ == State::missing) {
        // Nothing to take out: the copy goes in only while the name is still free.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            if (error == EEXIST) {
                return false;
            }
            if (!unsupported(error)) {
                throw FileError("could not write " + target_.string() + ": " + errorText(error));
            }
            if (!unchanged()) {
                return false;
            }
            staged.commit();
            return true;
        }
        staged.release();
        syncFolderOf(target_);
        return true;
    }
    if (state_ != State::read) {
        return false;
    }
    struct stat ours {};
    if (::stat(temporary.c_str(), &ours) != 0) {
        throw FileError("could not examine " + temporary + ": " + errorText(errno));
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return false; // deleted meanwhile
        }
        if (!unsupported(error)) {
            throw FileError("could not replace " + target_.string() + ": " + errorText(error));
        }
        // No exchange here: the last look comes right before the rename.
        if (!unchanged()) {
            return false;
        }
        staged.commit();
        return true;
    }
    if (untouchedAt(temporary)) {
        ::unlink(temporary.c_str());
        staged.release();
        syncFolderOf(target_);
        return true;
    }
    // What was taken out is another program's save: it goes back, while the path still holds ours.
    struct stat atPath {};
    if (::stat(target_.c_str(), &atPath) == 0 && atPath.st_dev == ours.st_dev &&
        atPath.st_ino == ours.st_ino &&
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        return false; // the staged copy is back under its temporary name and goes with `staged`
    }
    // Yet another file came in meanwhile: it stays, and so does the one taken out, under the
    // temporary name, rather than deleting a save.
    staged.release();
    return false;
}

bool WatchedFile::remove() {
    if (state_ == State::missing) {
        return unchanged();
    }
    if (state_ != State::read) {
        return false;
    }
    const std::string aside = asideName(target_);
    if (::renameat2(AT_FDCWD, target_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return false;
        }
        if (!unsupported(error)) {
            throw FileError("could not delete " + target_.string() + ": " + errorText(error));
        }
        if (!unchanged()) {
            return false;
        }
        if (::unlink(target_.c_str()) != 0) {
            throw FileError("could not delete " + target_.string() + ": " + errorText(errno));
        }
        return true;
    }
    if (untouchedAt(aside)) {
        ::unlink(aside.c_str());
        syncFolderOf(target_);
        return true;
    }
    // Put back unless a newer file took the name meanwhile; then both stay.
    (void)::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    return false;
}

} // namespace pelimor::platform
