/*
 * Finds the home, data and config folders. The real user's password entry comes before $HOME, and
 * XDG overrides are taken only when they are absolute.
 */
#include "platform/paths/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace pelimor::platform {

std::filesystem::path realHomeDirectory() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit (-1); 16384 bytes is then used as the buffer size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    const char *home = std::getenv("HOME");
    // With neither the password entry nor a non-empty HOME, the root folder is returned.
    return home && home[0] != '\0' ? std::filesystem::path(home) : std::filesystem::path("/");
}

std::filesystem::path userDataDirectory() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, as XDG_CONFIG_HOME is below.
    if (xdg && xdg[0] == '/') {
        return xdg;
    }
    return realHomeDirectory() / ".local" / "share";
}

std::filesystem::path userConfigDirectory() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        return xdg;
    }
    return realHomeDirectory() / ".config";
}

} // namespace pelimor::platform
