#include "platform/users/UserNames.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace pelimor::platform {

std::optional<std::string> userName(uid_t uid) {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // An entry larger than the suggested size (long member lists from a directory service) asks
    // for a larger buffer.
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

} // namespace pelimor::platform
