#include "platform/fs/FileInfo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor::platform {

bool isExecutableFile(const std::filesystem::path &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    return ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> directoryEntryNames(const std::filesystem::path &path) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

} // namespace pelimor::platform
