#pragma once
// Access to the agents' settings folders. Only the sandboxed (app-store) edition needs the user to
// grant each folder before the application reads or writes in it; in the direct edition every
// folder counts as granted and nothing is ever asked.
//
// A grant is kept for good in the preference "folderBookmarks": a dictionary from the folder's
// standardized path to its bookmark, and restored at every launch. Linux has no security-scoped
// bookmarks, so a bookmark here is the folder's standardized path as bytes: resolving it means the
// folder still exists as a folder, and starting access on it means this user may read and write it.
// A bookmark stored in another spelling of the path ("/a/b/", "/a/./b") resolves, but is stale and
// renewed in the standard spelling.
//
// Paths are compared as text after standardizing: dot and dot-dot components and a trailing slash
// removed, repeated slashes folded; symbolic links are not resolved. Callers pass absolute paths.
//
// Main thread only: `requestAccess` blocks in the modal chooser while the user decides.

#include "PelimorApp/FolderChoosing.h"
#include "PelimorApp/SettingsStore.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelimor {

class FolderAccess {
public:
    static constexpr const char *defaultsKey = "folderBookmarks";

    /// When enabled, restores access to every stored folder that still resolves. `chooser` may be
    /// none, and then every request for a folder not yet granted is refused.
    FolderAccess(bool enabled, std::shared_ptr<SettingsStore> settings,
                 std::shared_ptr<FolderChoosing> chooser);

    /// Access is asked for and kept per folder.
    bool enabled() const { return enabled_; }

    /// True when not enabled, or when this run holds access to the folder. Never shows anything.
    bool hasAccess(const std::filesystem::path &folder) const;

    /// True when the application may use the folder now. May create the folder and show the
    /// chooser, naming the folder and `agentName`; only the very folder asked for is accepted.
    bool requestAccess(const std::filesystem::path &folder, const std::string &agentName);

    /// The folders this run holds access to, by standardized path.
    const std::map<std::string, std::filesystem::path> &openFolders() const { return open_; }

    /// The path as compared and stored: "/a/./b/../c/" is "/a/c".
    static std::string standardizedPath(const std::filesystem::path &path);

    /// The chooser's message: "Pelimor needs access to .claude to connect Claude Code. Click Allow."
    static std::string message(const std::filesystem::path &folder, const std::string &agentName);

private:
    void restore();
    QVariantMap storedBookmarks() const;

    bool enabled_;
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<FolderChoosing> chooser_;
    std::map<std::string, std::filesystem::path> open_;
};

} // namespace pelimor
