/*
 * Lists the standard application folders below a home and a root, and looks in them for an
 * application's desktop entry.
 */
#include "PelimorApp/ApplicationFolders.h"

#include <string>
#include <system_error>

namespace pelimor {

ApplicationFolders ApplicationFolders::standard(const std::filesystem::path &home,
                                                const std::filesystem::path &root) {
    // Each subpath is relative, so it appends to `root`: "/" gives "/usr/share/applications".
    return ApplicationFolders{
        .system = {root / "usr/share/applications", root / "usr/local/share/applications",
                   root / "var/lib/flatpak/exports/share/applications"},
        .user = {home / ".local/share/applications",
                 home / ".local/share/flatpak/exports/share/applications"},
    };
}

bool ApplicationFolders::holdsEntry(std::string_view applicationID) const {
    // The ID "foo" looks for "foo.desktop".
    const std::string name = std::string(applicationID) + ".desktop";
    // The system folders are searched before the user's; the first hit answers.
    for (const auto *folders : {&system, &user}) {
        for (const std::filesystem::path &folder : *folders) {
            // With an error code, a missing or unreadable folder counts as not holding the entry
            // instead of throwing.
            std::error_code error;
            if (std::filesystem::is_regular_file(folder / name, error)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace pelimor
