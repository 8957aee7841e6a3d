/*
 * Checks that a path is itself a private regular file of this user, and removes a directory entry,
 * treating one already gone as done.
 */
#include "platform/fs/PrivateFiles.h"

#include "platform/fs/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {

bool isPrivateRegularFile(const std::filesystem::path &path) {
    struct stat st {};
    // lstat makes a symlink fail S_ISREG; mode 0600 passes the 077 mask, 0640 fails.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

void removeFileEntry(const std::filesystem::path &path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw FileError("could not remove " + path.string() + ": " + std::strerror(errno));
    }
}

} // namespace pelimor::platform
