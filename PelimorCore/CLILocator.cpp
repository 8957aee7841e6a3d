/*
 * Builds the ordered list of candidate program folders for a home folder and reports whether any
 * of them holds an executable file with the given name.
 */
#include "PelimorCore/CLILocator.h"

#include "platform/fs/FileInfo.h"

namespace pelimor {

std::vector<std::filesystem::path> CLILocator::searchFolders(const std::filesystem::path &home) {
    std::vector<std::filesystem::path> folders = {
        "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin",  "/usr/bin",          home / ".local/bin",
        home / ".npm-global/bin",         home / ".bun/bin", home / ".volta/bin", home / ".yarn/bin",
        home / ".local/share/pnpm",
    };
    const std::filesystem::path nvmVersions = home / ".nvm/versions/node";
    // Each entry name under the nvm versions folder adds its bin folder after the fixed ones, so
    // nvm installs are searched last.
    for (const std::string &version : platform::directoryEntryNames(nvmVersions)) {
        folders.push_back(nvmVersions / version / "bin");
    }
    return folders;
}

bool CLILocator::exists(std::string_view name, const std::filesystem::path &home) {
    // A name with a slash would escape the folders; no agent's program is called that.
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return false;
    }
    for (const auto &folder : searchFolders(home)) {
        // The first folder holding a matching executable ends the search.
        if (platform::isExecutableFile(folder / name)) {
            return true;
        }
    }
    return false;
}

} // namespace pelimor
