#include "platform/proc/FileWriters.h"

#include "platform/proc/ProcessDescriptors.h"
#include "platform/proc/ProcessTable.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace pelimor::platform {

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

bool openForWritingNow(int fd, dev_t device, ino_t inode, bool tryLease) {
    if (tryLease) {
        // Should a writer break the lease in the instant it is held, it signals with SIGIO, whose
        // default ends the process: one ignored by default is asked for instead.
        (void)::fcntl(fd, F_SETSIG, SIGURG);
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
            return false;
        }
        if (errno == EAGAIN) {
            return true;
        }
    }
    return openForWritingAnywhere(device, inode);
}

} // namespace pelimor::platform
