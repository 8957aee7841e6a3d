#include "platform/fs/PrivateFiles.h"

#include "platform/fs/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {

void createPrivateDirectories(const std::filesystem::path &folder) {
    std::filesystem::path current;
    for (const std::filesystem::path &part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0 || errno == EEXIST) {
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
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw FileError(folder.string() + " is not a folder");
    }
}

bool isPrivateRegularFile(const std::filesystem::path &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

void removeFileEntry(const std::filesystem::path &path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw FileError("could not remove " + path.string() + ": " + std::strerror(errno));
    }
}

} // namespace pelimor::platform
