#pragma once
// Where an installed application's desktop entry counts as installed for the user: the system's
// application folders (the distribution's, the local administrator's and system-wide Flatpak's)
// and the user's own (their applications folder and their Flatpak exports). An entry anywhere else
// (a build tree, a mounted image) does not count.

#include <filesystem>
#include <string_view>
#include <vector>

namespace pelimor {

struct ApplicationFolders {
    std::vector<std::filesystem::path> system;
    std::vector<std::filesystem::path> user;

    /// /usr/share/applications, /usr/local/share/applications and
    /// /var/lib/flatpak/exports/share/applications below `root`; ~/.local/share/applications and
    /// ~/.local/share/flatpak/exports/share/applications below `home`.
    static ApplicationFolders standard(const std::filesystem::path &home,
                                       const std::filesystem::path &root = "/");

    /// Whether one of the folders holds the entry "<applicationID>.desktop" (a file, or a link to one).
    bool holdsEntry(std::string_view applicationID) const;
};

} // namespace pelimor
