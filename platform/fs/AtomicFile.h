#pragma once
// Whole-file replacement that never leaves a half-written file behind.
//
// The data goes to a file of its own in the target's folder (so the rename cannot cross file systems),
// with its final mode from the first byte, synced, then renamed over the target.
// An existing target keeps its mode and owner; a symlinked target is resolved first so that the
// link stays a link and its real file is replaced, unless the link is one another user planted in a
// shared sticky folder (the kernel's protected-symlinks rule), which is refused.

#include "platform/fs/FileError.h"
#include "platform/io/OwnedFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelimor::platform {

/// Replaces `path` with `data`. `newFileMode` applies only when the file does not exist yet.
/// Throws `FileError` with a readable message; on failure the old file is untouched.
void writeFileAtomically(const std::filesystem::path &path, std::string_view data, mode_t newFileMode = 0644);

/// The new contents of a file, written and synced beside it but not yet in its place, so that a
/// writer can make a last check (or stage a second file) before `commit()` renames it over the
/// target. Dropped uncommitted, the staged copy is removed and the target stays as it was.
/// `writeFileAtomically` is a `StagedFile` committed at once.
///
/// The copy is written into a file without a name (O_TMPFILE) where the file system allows, and given
/// a name beside the target only when it is whole and about to go in, so that a write ended at any
/// moment before leaves nothing; the name and its mark are those of `WriteLeftovers.h`, and making a
/// copy first deletes what an earlier write of the same file, cut short, left beside it. The copy is
/// held open for writing until it is in place (`commit()` or `release()`), which keeps another write
/// of the same file from taking it for one cut short meanwhile.
class StagedFile {
public:
    /// Throws `FileError`, leaving nothing behind. An existing target's mode and owner carry over,
    /// unless `replaceMode`: then the file gets `newFileMode` and this process's owner whatever was
    /// there (a copy must not inherit the looser mode of the file it replaces).
    StagedFile(const std::filesystem::path &path, std::string_view data, mode_t newFileMode = 0644,
               bool replaceMode = false);
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    /// Renames the staged copy over the target; throws `FileError`, the target untouched.
    /// `syncFolder` false leaves making the rename durable to the caller (see `syncFolderOf`).
    void commit(bool syncFolder = true);

    /// The file the copy is to replace, links resolved.
    const std::filesystem::path &target() const { return target_; }
    /// A path that reaches the copy, to look at it: its name beside the target once it has one, until
    /// then its descriptor's entry in /proc/self/fd, which stat and open follow to the very file.
    const std::string &temporary() const { return temporary_; }
    /// The copy, open for reading only; once it is in place, nobody, this process included, holds it
    /// open for writing.
    int descriptor() const { return fd_.get(); }
    /// Gives the copy its name beside the target, if it has none yet, and returns that name: for a
    /// caller that moves the copy into place itself (see `WatchedFile`). Throws `FileError`.
    const std::string &name();
    /// Leaves whatever now has the copy's name alone when this object goes, and lets go of the copy's
    /// descriptor for writing: for a caller that moved the copy itself, right after it did.
    void release();
    /// Only leaves whatever now has the copy's name alone when this object goes, with no system call:
    /// for a caller that has more urgent steps to take right after moving the copy, and `release()`s
    /// it after them.
    void placed() { committed_ = true; }

    /// Whether copies may be written without a name; tests turn it off to take the way of a file
    /// system that has no such files.
    static inline bool unnamedCopies = true;

private:
    std::filesystem::path target_;
    OwnedFd fd_;
    OwnedFd writer_;
    std::string temporary_;
    bool named_ = false;
    bool committed_ = false;
};

/// The file that writing `path` really writes: its chain of symlinks followed, refusing a link
/// another user planted in a shared sticky folder. Throws `FileError`.
std::filesystem::path resolvedTarget(const std::filesystem::path &path);

/// Makes the last renames in the folder of `file` durable; failures are ignored.
void syncFolderOf(const std::filesystem::path &file);

/// A regular file's contents with the identity (device and inode) of the very file they were read
/// from, so a later look can tell whether the file was edited or replaced meanwhile.
struct FileSnapshot {
    std::string data;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileSnapshot &) const = default;
};

/// Reads a whole regular file as `readRegularFile` does, with its identity.
std::optional<FileSnapshot> readFileSnapshot(const std::filesystem::path &path,
                                             std::size_t maxBytes = 64u << 20);

/// Reads a whole regular file; none when it is missing, unreadable or not a regular file.
/// Opens without blocking so that a FIFO or device named by outside input cannot hang the caller.
std::optional<std::string> readRegularFile(const std::filesystem::path &path,
                                           std::size_t maxBytes = 64u << 20);

} // namespace pelimor::platform
