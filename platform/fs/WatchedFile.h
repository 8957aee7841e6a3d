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
//   files in /proc are searched for a writer instead, and the file's size and time are compared.
// - The replacement is swapped in with renameat2(RENAME_EXCHANGE), which leaves the file taken out
//   under the new file's temporary name. That file is looked at after the swap: when it is not the
//   file that was read, or it was opened for writing or changed meanwhile, the swap is undone and the
//   caller starts again from the newer contents. Where the exchange is not supported, the last look
//   comes just before a plain rename.
// The lease is given back when this object goes, which lets a writer that waited on it go on.

#include "platform/fs/AtomicFile.h"

#include <filesystem>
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

    /// Puts `staged` (which must replace `target()`) in the file's place and looks at what it took
    /// out. True when the new file stands at the path and what it replaced was the file as read;
    /// false, with the path holding the other program's file again, when it was not.
    bool replaceWith(StagedFile &staged);

    /// Deletes the file when it is still as read; false, with the file left in place, otherwise.
    bool remove();

private:
    void look(bool leases, std::size_t maxBytes);
    /// The file taken out of the path, now under `aside`, is the one read and untouched since.
    bool untouchedAt(const std::string &aside) const;

    std::filesystem::path target_;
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

/// Whether any process whose open files this user may see has the file `device`/`inode` open for
/// writing; read from /proc.
bool openForWritingAnywhere(dev_t device, ino_t inode);

} // namespace pelimor::platform
