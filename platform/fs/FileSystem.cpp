/*
 * Creates chains of folders, tells whether a path names anything, and renames a file aside under a
 * time-stamped name without overwriting. setAside builds the name with utcStamp and tries up to
 * 100 suffixes, each through renameNoReplace, which sets `error` to the errno of the failed step,
 * or EEXIST when the name is taken.
 */
#include "platform/fs/FileSystem.h"

#include "platform/fs/AtomicFile.h"
#include "platform/time/SystemClock.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace pelimor::platform {
namespace {

std::string utcStamp() {
    // Fractional seconds are floored so the stamp names the current whole second, formatted in
    // UTC.
    const auto whole = static_cast<std::time_t>(std::floor(wallClockNow()));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Renames without ever replacing `to`. Falls back to a check before the rename on file systems that
// do not support the no-replace flag; that leaves a window, but only for a name nobody else uses.
bool renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to, int &error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    error = errno;
    // EINVAL and ENOSYS mean the flag or the call is unsupported; any other error is final.
    if (error != EINVAL && error != ENOSYS) {
        return false;
    }
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        error = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    error = errno;
    return false;
}

} // namespace

void createFolders(const std::filesystem::path &folder, mode_t mode) {
    std::filesystem::path current;
    // Folders are made one component at a time: for a/b/c, mkdir is tried on a, then a/b, then
    // a/b/c.
    for (const std::filesystem::path &part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), mode) == 0 || errno == EEXIST) {
            continue;
        }
        // A component we may not create but that exists (e.g. "/" or a read-only parent) is fine.
        const int error = errno;
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            continue;
        }
        throw FileError("could not create the folder " + current.string() + ": " + std::strerror(error));
    }
    struct stat st {};
    // mkdir's EEXIST does not say what exists, so this catches a last component that is a file or
    // something other than a folder.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw FileError("could not create the folder " + folder.string() + ": it is not a folder");
    }
}

bool entryExists(const std::filesystem::path &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return true;
    }
    // Errors other than ENOENT and ENOTDIR, such as EACCES, leave the answer unknown and so count
    // as present.
    return errno != ENOENT && errno != ENOTDIR;
}

std::filesystem::path setAside(const std::filesystem::path &path, std::string_view label) {
    const std::string base = path.filename().string() + "." + std::string(label) + "-" + utcStamp();
    // The first attempt uses the bare name, the next ones append -2 up to -100; only EEXIST moves
    // on to another name.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::filesystem::path candidate =
            path.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        int error = 0;
        if (renameNoReplace(path, candidate, error)) {
            return candidate;
        }
        if (error != EEXIST) {
            throw FileError("could not rename " + path.string() + ": " + std::strerror(error));
        }
    }
    throw FileError("could not rename " + path.string() + ": too many files set aside already");
}

} // namespace pelimor::platform
