#pragma once
// The files a write stands under for a moment beside the file it writes, and their removal when the
// write was cut short.
//
// A new file's contents are written into a file without a name, which a write ended at any moment
// leaves nowhere. But putting a file in another's place by exchange, and deleting one without ever
// deleting a save that lands meanwhile, each need a file under a second name for a moment: Pelimor's
// copy before it goes in, the file taken out before it is deleted. Such a file is given a name of a
// form only Pelimor makes, ".<name>.pelimor-" and 16 hexadecimal digits, and a mark (an extended
// attribute) holding the SHA-256 of the very contents it may be deleted with: its own copy's, or those
// of the file as read, which its copy replaces. Each has its mark before it has its name: the copy is
// marked while it is written, and the file to be taken out while it is still in its place, so a write
// ended at any moment leaves no named file without its mark. The next write of that file deletes what
// a write cut short left there, but only a file that has both, still holds exactly those contents and
// that nobody has open for writing: never a file of the user's that happens to have such a name, nor a
// save that went into one meanwhile, nor a copy another write is about to put in place, which that
// write holds open for writing until it is in. An empty file of the form without a mark goes too: on a
// file system that cannot make unnamed files, a copy has its name from the moment it is created, one
// step before it can be marked. Without extended attributes on the file system nothing is marked, and a
// file taken out stays for the user to delete.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor::platform {

/// A fresh name of Pelimor's form beside `target`. Throws `FileError` when no random bytes can be had.
std::string leftoverName(const std::filesystem::path &target);

/// The SHA-256 of `contents` as the mark holds it; none when no digest can be made here.
std::optional<std::string> leftoverDigest(std::string_view contents);

/// Marks the file open at `fd` as one to delete while it holds the contents `digest` (of
/// `leftoverDigest`) names. Best effort: false when the file system or the file's owner does not allow.
bool markAsLeftover(int fd, const std::string &digest);
/// Marks the file open at `fd`, which Pelimor is still filling under a name only it knows, as one to
/// delete whatever it holds; for file systems where a file cannot be filled before it has a name.
bool markAsUnfinished(int fd);
/// Takes the mark away, from a file that is to stay: one put back or left in its place.
void unmarkLeftover(int fd);

/// Deletes the files beside `target` that a write of it cut short left behind, as the rule above
/// says; never throws.
void removeLeftoversOf(const std::filesystem::path &target);

} // namespace pelimor::platform
