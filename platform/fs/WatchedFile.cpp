#include "platform/fs/WatchedFile.h"

#include "platform/fs/WriteLeftovers.h"
#include "platform/proc/FileWriters.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <tuple>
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

/// The whole contents of the file open at `fd`, read from its start; one byte past `limit` at most,
/// so that a file grown past it compares unequal. None when a read fails.
std::optional<std::string> contentsOf(int fd, std::size_t limit) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

/// The file's contents were changed less than `emptySettleTime` ago. A time ahead of the clock by more
/// than a second (the clock was set back) counts as long ago, so that such a file is not held up for
/// hours.
bool changedRecently(const struct stat &st) {
    using namespace std::chrono;
    const auto changed = system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
    const auto age = WatchedFile::clock() - changed;
    return age > -seconds(1) && age < WatchedFile::emptySettleTime;
}

} // namespace

std::optional<WatchedFile::Pinned> WatchedFile::Pinned::at(const std::string &name) {
    OwnedFd fd(::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    return Pinned{std::move(fd), st.st_dev, st.st_ino};
}

void pauseForWriter() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

WatchedFile::WatchedFile(const std::filesystem::path &path, bool leases, std::size_t maxBytes)
    : target_(resolvedTarget(path)), leases_(leases), maxBytes_(maxBytes) {
    try {
        look(maxBytes);
    } catch (...) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw;
    }
}

void WatchedFile::look(std::size_t maxBytes) {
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
    if (leases_) {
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
    std::optional<std::string> data = contentsOf(fd_, maxBytes);
    if (!data) {
        throw FileError("could not read " + target_.string() + ": " + errorText(errno));
    }
    if (data->size() > maxBytes) {
        throw FileError(target_.string() + " is too large");
    }
    data_ = std::move(*data);
    if (::fstat(fd_, &st) != 0) {
        throw FileError("could not examine " + target_.string() + ": " + errorText(errno));
    }
    size_ = st.st_size;
    modified_ = st.st_mtim;
    changed_ = st.st_ctim;
    // A file that grew or shrank while it was read was being written.
    state_ = static_cast<std::size_t>(size_) == data_.size() ? State::read : State::busy;
    // Without a lease, writers are searched for only after the read, and the file is read again after
    // the search: a save under way when it was read (say, emptied by an open with truncation and not
    // yet written) either still has the file open, or has changed it since.
    if (state_ == State::read && !leased_ && touched()) {
        state_ = State::busy;
    }
    // An open with truncation empties the file before its descriptor shows in /proc, so a writer held
    // up at that point (on a busy computer, for many milliseconds) leaves no trace but the empty file:
    // without a lease to tell, an empty file counts as one only once it was last changed a while ago.
    if (state_ == State::read && !leased_ && data_.empty() && changedRecently(st)) {
        state_ = State::busy;
    }
}

WatchedFile::~WatchedFile() {
    if (fd_ >= 0) {
        ::close(fd_); // gives the lease back
    }
}

bool WatchedFile::beingWritten(int fd, dev_t device, ino_t inode, bool holdsLease) const {
    if (holdsLease) {
        // A break under way means a writer waits in its open; asking for the lease again is refused
        // while anyone has write access, even one whose open has not reached the lease yet.
        return ::fcntl(fd, F_GETLEASE) != F_RDLCK || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0;
    }
    return openForWritingNow(fd, device, inode, leases_);
}

bool WatchedFile::touched() const {
    // A save that has already changed the file's size or time tells at once, without the search
    // below: after a swap, an exchange back waits on this answer.
    struct stat held {};
    if (::fstat(fd_, &held) != 0 || held.st_size != size_ || !sameTime(held.st_mtim, modified_)) {
        return true;
    }
    // Writers first, then the contents: a writer that has finished by the time it is searched for
    // has changed them.
    if (beingWritten(fd_, device_, inode_, leased_)) {
        return true;
    }
    // The size and time alone miss a save of the same size within one tick of the file system's
    // clock, so without a lease the bytes themselves are compared.
    if (::fstat(fd_, &held) != 0 || held.st_size != size_ || !sameTime(held.st_mtim, modified_)) {
        return true;
    }
    return !leased_ && contentsOf(fd_, maxBytes_) != data_;
}

bool WatchedFile::unchanged() const {
    if (state_ == State::missing) {
        struct stat st {};
        return ::lstat(target_.c_str(), &st) != 0 && errno == ENOENT;
    }
    if (state_ != State::read) {
        return false;
    }
    struct stat held {};
    if (::fstat(fd_, &held) != 0 || !sameTime(held.st_ctim, changed_)) {
        return false; // its mode or owner changed
    }
    if (touched()) {
        return false;
    }
    // The path last, after the search for writers however long it took: a save renamed in is the one
    // change no lease holds off, and this is the look a swap follows at once.
    struct stat atPath {};
    return ::stat(target_.c_str(), &atPath) == 0 && atPath.st_dev == device_ && atPath.st_ino == inode_;
}

bool WatchedFile::settledUntouched() {
    if (touched()) {
        return false;
    }
    if (steps.afterCheck) {
        steps.afterCheck();
    }
    // A writer's open looks the name up before it asks for write access, so one that found the old
    // file an instant before the swap reaches it only after: the file stays in reach (under a name
    // only this process knows, and still leased) while such an open finishes, and is looked at again.
    if (steps.settle) {
        steps.settle();
    } else {
        std::this_thread::sleep_for(settleTime);
    }
    return !touched();
}

void WatchedFile::markRead(const std::optional<std::string> &digest) {
    struct stat st {};
    const bool asRead = ::fstat(fd_, &st) == 0 && sameTime(st.st_ctim, changed_);
    if (digest) {
        (void)markAsLeftover(fd_, *digest);
    } else {
        unmarkLeftover(fd_);
    }
    // The mark moves the file's change time, which would otherwise count as someone changing its mode.
    if (asRead && ::fstat(fd_, &st) == 0) {
        changed_ = st.st_ctim;
    }
}

bool WatchedFile::idleAt(const std::string &name, const Pinned &expected) const {
    OwnedFd fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    return fd.isOpen() && ::fstat(fd.get(), &st) == 0 && expected.is(st) &&
           !beingWritten(fd.get(), st.st_dev, st.st_ino, false);
}

bool WatchedFile::putBack(const std::string &temporary, Pinned aside, const Pinned &ours,
                          const std::string &oursData, StagedFile &staged) {
    // While Pelimor's copy stands at the path over another program's save, that program reading its
    // file finds its save gone: so the exchange back comes first, and whatever can be looked at after
    // it is looked at after it. Each exchange is one atomic step, and what it brings out lands under
    // the temporary name, which no other program knows: so after each one this process knows exactly
    // what it took from the path. When that is not what it had put there, a save came in over that
    // meanwhile; the save is newer than the one just put back, and goes back in its turn.
    Pinned placedSave;
    bool placedOurs = true;
    auto oursWritten = [&] {
        return beingWritten(ours.fd.get(), ours.device, ours.inode, false) ||
               contentsOf(ours.fd.get(), oursData.size() + 1) != oursData;
    };
    for (int round = 0; round < putBackRounds; ++round) {
        if (steps.beforeUndo) {
            steps.beforeUndo();
        }
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                // The file was deleted meanwhile: the save goes back only while the name is free.
                (void)::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
            }
            markRead(std::nullopt);
            if (error == ENOENT) {
                return false;
            }
            throw FileError("could not put back " + target_.string() + ": " + errorText(error));
        }
        if (round == 0) {
            staged.release();       // this process's own descriptor for writing would count as a writer
            markRead(std::nullopt); // the file read stays, wherever it is now
        }
        std::optional<Pinned> back = Pinned::at(temporary);
        if (!back) {
            return false;
        }
        if (!back->is(placedOurs ? ours : placedSave)) {
            placedSave = std::move(aside);
            placedOurs = false;
            aside = std::move(*back);
            continue;
        }
        // Nothing came in between: the save stands at the path, and back under the temporary name is
        // what this process had put there.
        if (!placedOurs) {
            // An earlier save, which the one now at the path replaced: it goes once its writer is done.
            if (idleAt(temporary, *back)) {
                ::unlink(temporary.c_str());
            }
            syncFolderOf(target_);
            return false;
        }
        // Pelimor's copy goes while nobody saved into it, also after the wait for a writer that found it
        // at the path an instant before it left.
        bool written = oursWritten();
        if (!written) {
            if (steps.settle) {
                steps.settle();
            } else {
                std::this_thread::sleep_for(settleTime);
            }
            written = oursWritten();
        }
        if (!written) {
            ::unlink(temporary.c_str());
            syncFolderOf(target_);
            return false;
        }
        // Someone saved into Pelimor's copy while it stood at the path: that save is newer than the one
        // just put back, and is the user's now; it goes in its place, and the earlier one, back out,
        // goes unless someone is still writing it.
        unmarkLeftover(ours.fd.get());
        placedSave = std::move(aside);
        placedOurs = false;
        aside = std::move(*back);
    }
    return false; // saves that keep coming: the last one taken out stays under the temporary name
}

bool WatchedFile::replaceWith(StagedFile &staged) {
    if (state_ == State::missing) {
        // Nothing to take out: the copy goes in only while the name is still free.
        const std::string &temporary = staged.name();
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
        unmarkLeftover(staged.descriptor());
        syncFolderOf(target_);
        return true;
    }
    if (state_ != State::read) {
        return false;
    }
    // A save that lands between the last look and the exchange is swapped out, and an agent reading its
    // file finds it gone until it is put back. So everything the swap needs is made ready first, and
    // the last look comes right before the exchange, with nothing in between.
    // Pelimor's copy is held open, so that it can be told wherever it ends up (its number cannot pass
    // to another file while it is open), and read, to be compared should it come back out.
    Pinned ours{OwnedFd(::fcntl(staged.descriptor(), F_DUPFD_CLOEXEC, 0)), 0, 0};
    struct stat st {};
    if (!ours.fd.isOpen() || ::fstat(ours.fd.get(), &st) != 0) {
        throw FileError("could not examine the new " + target_.string() + ": " + errorText(errno));
    }
    ours.device = st.st_dev;
    ours.inode = st.st_ino;
    const std::optional<std::string> oursData =
        contentsOf(ours.fd.get(), static_cast<std::size_t>(st.st_size));
    if (!oursData) {
        throw FileError("could not read the new " + target_.string() + ": " + errorText(errno));
    }
    // Named before the file read is marked, so that a failure here leaves nothing marked. A write
    // ended from here to the exchange leaves the copy named and marked, which the next write deletes.
    const std::string temporary = staged.name();
    // The exchange leaves the file at the path under the copy's name, and a write ended right after it
    // must find that file marked: so it is marked while still in its place, as one a later write may
    // delete while it holds what was read, which Pelimor's copy replaces. Nothing deletes it there; a
    // save that replaced it meanwhile comes out unmarked.
    markRead(leftoverDigest(data_));
    if (!unchanged()) {
        markRead(std::nullopt);
        return false;
    }
    if (steps.beforeExchange) {
        steps.beforeExchange();
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (error == ENOENT || !unsupported(error)) {
            markRead(std::nullopt);
            if (error == ENOENT) {
                return false; // deleted meanwhile
            }
            throw FileError("could not replace " + target_.string() + ": " + errorText(error));
        }
        // No exchange here: the rename follows the last look as closely.
        try {
            staged.commit();
        } catch (...) {
            markRead(std::nullopt);
            throw;
        }
        markRead(std::nullopt); // for a second link to the file read, should it have one
        return true;
    }
    // From here on this function decides what the temporary name holds: what was taken out of the
    // path, Pelimor's copy after an undo, and nothing once it is done unless that holds a save. What
    // came out is known only by pinning it here, where no other program can replace it; a save goes
    // back at once.
    staged.placed();
    std::optional<Pinned> out = Pinned::at(temporary);
    if (out && !out->is(device_, inode_)) {
        return putBack(temporary, std::move(*out), ours, *oursData, staged);
    }
    if (!out) {
        staged.release();
        markRead(std::nullopt);
        unmarkLeftover(ours.fd.get());
        return false;
    }
    if (settledUntouched()) {
        staged.release();
        ::unlink(temporary.c_str()); // the file as read, which Pelimor's copy replaces
        unmarkLeftover(ours.fd.get());
        syncFolderOf(target_);
        return true;
    }
    // A writer reached the file read: it goes back with that save.
    return putBack(temporary, std::move(*out), ours, *oursData, staged);
}

bool WatchedFile::remove() {
    if (state_ == State::missing) {
        return unchanged();
    }
    if (state_ != State::read) {
        return false;
    }
    // Made ready before the last look, which the rename follows at once, as in `replaceWith`.
    removeLeftoversOf(target_);
    const std::string aside = leftoverName(target_);
    // Marked while still in its place, so that a write ended right after the rename leaves it marked.
    markRead(leftoverDigest(data_));
    if (!unchanged()) {
        markRead(std::nullopt);
        return false;
    }
    if (steps.beforeExchange) {
        steps.beforeExchange();
    }
    if (::renameat2(AT_FDCWD, target_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == ENOENT || !unsupported(error)) {
            markRead(std::nullopt);
            if (error == ENOENT) {
                return false;
            }
            throw FileError("could not delete " + target_.string() + ": " + errorText(error));
        }
        // No such rename here: the deletion follows the last look as closely.
        const bool deleted = ::unlink(target_.c_str()) == 0;
        const int unlinkError = errno;
        markRead(std::nullopt); // for a second link to the file read, should it have one
        if (!deleted) {
            throw FileError("could not delete " + target_.string() + ": " + errorText(unlinkError));
        }
        return true;
    }
    std::optional<Pinned> out = Pinned::at(aside);
    if (out && out->is(device_, inode_) && settledUntouched()) {
        ::unlink(aside.c_str());
        syncFolderOf(target_);
        return true;
    }
    // A save taken out, or the file read with a writer at it: put back at once, while the name is free.
    // A newer file that took the name meanwhile stays; the one moved aside then goes, unless someone is
    // still writing it.
    const bool putBack =
        ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0;
    const int error = errno;
    markRead(std::nullopt);
    if (!putBack && error == EEXIST && out && idleAt(aside, *out)) {
        ::unlink(aside.c_str());
    }
    return false;
}

} // namespace pelimor::platform
