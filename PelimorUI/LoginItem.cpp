/*
 * Puts the login item's autostart entry under the user's configuration folder, and reports the
 * item on only while a regular file exists at that path.
 */
#include "PelimorUI/LoginItem.h"

#include "platform/paths/UserFolders.h"

#include <string>
#include <system_error>

namespace pelimor {

std::filesystem::path AutostartLoginItem::defaultPath(std::string_view bundleID) {
    return platform::userConfigDirectory() / "autostart" / (std::string(bundleID) + ".desktop");
}

bool AutostartLoginItem::isEnabled() const {
    std::error_code error;
    // The `error_code` overload does not throw; a missing or unreadable entry counts as off.
    return std::filesystem::is_regular_file(entry_, error);
}

} // namespace pelimor
