/*
 * Builds the standard login item: an autostart entry named after the bundle identifier that points
 * at the executable read from /proc/self/exe.
 */
#include "PelimorApp/LoginItem.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace pelimor {

AutostartLoginItem AutostartLoginItem::standard(std::string_view bundleID) {
    std::error_code error;
    // If the read fails, `error` is set and `executable` is empty; the entry is still made.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return AutostartLoginItem(platform::AutostartEntry(platform::AutostartEntry::defaultFolder(),
                                                       std::string(bundleID) + ".desktop", "Pelimor",
                                                       executable));
}

} // namespace pelimor
