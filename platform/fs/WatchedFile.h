#pragma once
// A file that another program may be saving while this one rewrites it.
//
// Programs save a file in one of two ways: in place (open with truncation, then write, as Node's
// fs.writeFileSync does) or by renaming a new file over it. A rewrite that reads the file, makes its
// change and renames the result into place loses such a save when it lands between the read and the
// rename: an in-place writer that had opened the old file goes on writing into it after it was
// replaced, and a renamed-in file is replaced unseen. So the look at the file is held until the
// replacement is in place:
// - Where the file system allows, a read lease (fcntl F_SETLEASE) is taken on the file as it is
//   read. The kernel grants it only while nobody has the file open for writing, and while it is held
//   any open for writing or truncation of the file waits and breaks it, which `unchanged()` sees.
//   Without a lease (a file system without them, a file owned by someone else) the processes' open
//   files in /proc are searched for a writer instead, and the file's size, time and contents are
//   compared, read again after each search.
// - The replacement is swapped in with renameat2(RENAME_EXCHANGE), which leaves the file taken out
//   under the new file's temporary name, a name no other program knows. So whatever each exchange
//   brings out is known exactly, by its identity, and nothing is ever checked at the path and then
//   acted on there in a second step. When what came out is not the file read (a save renamed in
//   meanwhile), or a writer reached it, the swap is undone by exchanging again, as often as further
//   saves come in over the file put back, so that the newest save always ends at the path.
// - A writer's open looks the name up before it asks for write access: one that found the old file an
//   instant before the swap reaches it an instant after. The file taken out therefore stays in reach
//   (leased, under the temporary name) for a short while before it is looked at again and deleted.
// - A file under the temporary name is deleted only while it is the file read and untouched,
//   Pelimor's own copy that nobody saved into, or a save that a later one replaced; never a save
//   that is still the newest or that someone is writing.
// - A write ended at any of these points leaves Pelimor's copy or the file taken out under a name and
//   mark that the next write of the file recognises and deletes (see WriteLeftovers.h); a save that
//   was to go back is never marked, and stays. The file read is marked while it is still at the path,
//   so that it has its mark the instant an exchange or rename takes it out, and the mark is taken away
//   again whenever it is not to be deleted.
// - Between the last look and the exchange a save renamed in is not seen, and from the exchange to
//   the exchange back the program that made it, reading its file, finds its save gone: the kernel has
//   no exchange that is conditional on what is at the path. So everything the swap needs (the copy
//   named and read, the file read marked) is done before the last look, which ends with the path and
//   is followed at once by the exchange; and a save taken out goes back before anything is looked at
//   that can be looked at after.
// Where the exchange is not supported, the last look comes just before a plain rename.
// The lease is given back when this object goes, which lets a writer that waited on it go on.

#include "platform/fs/AtomicFile.h"
#include "platform/io/OwnedFd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace pelimor::platform {

class WatchedFile {
public:
    enum class State {
        /// Nothing at the path.
        missing,
        /// Open for writing in some process: its contents are not to be trusted yet.
        busy,
        /// Read, and `data()` holds its contents.
        read,
    };

    /// Looks at `path` (links followed as `resolvedTarget` follows them). `leases` false skips the
    /// lease, as on a file system without them. Throws `FileError` when the file exists but cannot be
    /// read, is not a regular file or is larger than `maxBytes`.
    explicit WatchedFile(const std::filesystem::path &path, bool leases = true,
                         std::size_t maxBytes = 64u << 20);
    ~WatchedFile();
    WatchedFile(const WatchedFile &) = delete;
    WatchedFile &operator=(const WatchedFile &) = delete;

    State state() const { return state_; }
    const std::string &data() const { return data_; }
    /// The file's last modification, to tell two looks at an unchanged file from two at a file that
    /// is being saved.
    const struct timespec &modified() const { return modified_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    /// The file written, links resolved.
    const std::filesystem::path &target() const { return target_; }
    /// A read lease is held.
    bool leased() const { return leased_; }

    /// Still as read: still missing, or the same file at the path, not opened for writing since it
    /// was read, with the same size and times.
    bool unchanged() const;

    /// Puts `staged` (which must replace `target()`) in the file's place when a last look finds the
    /// file unchanged, and looks at what it took out. True when the new file stands at the path and
    /// what it replaced was the file as read; false when it was not, or the last look found it changed,
    /// the path then holding the newest save: the other program's file put back, or the new file when
    /// a writer saved into it meanwhile.
    bool replaceWith(StagedFile &staged);

    /// Deletes the file when a last look finds it unchanged and it is still as read once moved aside;
    /// false, with the file left in place, otherwise.
    bool remove();

    /// Steps taken at the points where another program's save can slip in, for tests to act there.
    struct Steps {
        /// Pelimor's copy is about to be swapped in, or the file read moved aside to be deleted, right
        /// after the last look found the file at the path to be the one read.
        std::function<void()> beforeExchange;
        /// The file taken out of the path was looked at and found untouched; it is not deleted yet.
        std::function<void()> afterCheck;
        /// A swap is about to be undone (again, when a save came in over the file put back).
        std::function<void()> beforeUndo;
        /// Waits while a writer that had found the file taken out reaches it; `settleTime` when unset.
        std::function<void()> settle;
    };
    Steps steps;

    /// Far longer than an open takes from looking a name up to asking for write access, which is a few
    /// steps inside one system call.
    static constexpr std::chrono::milliseconds settleTime{2};
    /// Without a lease, how long an empty file must have stayed unchanged to count as empty rather than
    /// as one a writer has just truncated (see `look`).
    static constexpr std::chrono::milliseconds emptySettleTime{100};
    /// The clock an empty file's age is read on; tests stand it still.
    static inline std::chrono::system_clock::time_point (*clock)() = &std::chrono::system_clock::now;

private:
    /// A file held by a descriptor, so that its number cannot pass to another file meanwhile.
    struct Pinned {
        OwnedFd fd;
        dev_t device = 0;
        ino_t inode = 0;
        /// The file at `name` now, its last link not followed; none when nothing is there.
        static std::optional<Pinned> at(const std::string &name);
        bool is(dev_t d, ino_t i) const { return device == d && inode == i; }
        bool is(const Pinned &other) const { return is(other.device, other.inode); }
        bool is(const struct stat &st) const { return is(st.st_dev, st.st_ino); }
    };
    /// Exchanges in one undo before the saves still coming in are left where they are.
    static constexpr int putBackRounds = 64;

    void look(std::size_t maxBytes);
    /// Someone has the file at `fd` open for writing, or is opening it so: through the kernel's
    /// leases where allowed (`holdsLease`: the lease held on `fd`), else by a search of /proc.
    bool beingWritten(int fd, dev_t device, ino_t inode, bool holdsLease) const;
    /// The file read was opened for writing or changed since it was read (whatever name it has now).
    bool touched() const;
    /// Untouched now, and still after the wait for writers caught opening it.
    bool settledUntouched();
    /// Marks the file read as one to delete while it holds `digest` (see WriteLeftovers.h), or takes the
    /// mark away when none; the change of time that makes is this object's own, not a change of mode.
    void markRead(const std::optional<std::string> &digest);
    /// `name` holds `expected`, and nobody is writing it.
    bool idleAt(const std::string &name, const Pinned &expected) const;
    /// Undoes the swap that left `aside` under `temporary` and `ours` (holding `oursData`) at the path.
    bool putBack(const std::string &temporary, Pinned aside, const Pinned &ours, const std::string &oursData,
                 StagedFile &staged);

    std::filesystem::path target_;
    bool leases_ = true;
    std::size_t maxBytes_ = 0;
    State state_ = State::missing;
    std::string data_;
    int fd_ = -1;
    bool leased_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    struct timespec modified_ {};
    struct timespec changed_ {};
};

/// A pause of 2 ms, for a caller waiting for another program to finish writing a file.
void pauseForWriter();

} // namespace pelimor::platform
