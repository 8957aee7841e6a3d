/*
 * Walks one process's /proc fd folder and hands each numeric entry to a callback until one answers
 * true.
 */
#include "platform/proc/ProcessDescriptors.h"

#include "platform/proc/ProcessTable.h"

#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace pelimor::platform {

bool anyDescriptor(int procRoot, pid_t pid, const std::function<bool(int folder, const char *name)> &visit) {
    char path[32];
    *std::to_chars(path, path + sizeof path - 4, pid).ptr = '\0';
    std::strcat(path, "/fd");
    const int folder = ::openat(procRoot, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false; // another user's, or gone
    }
    DIR *entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return false;
    }
    bool found = false;
    while (const dirent *entry = ::readdir(entries)) {
        if (isNumberedEntry(entry->d_name) && visit(folder, entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

} // namespace pelimor::platform
