#include "PelimorApp/FolderAccess.h"

#include <QByteArray>

#include <system_error>
#include <unistd.h>

namespace pelimor {
namespace fs = std::filesystem;

namespace {

/// A folder's bookmark: its standardized path.
QByteArray bookmark(const std::string &standardized) {
    return QByteArray::fromStdString(standardized);
}

struct Resolved {
    std::string path;
    /// Stored in another spelling than the standard one.
    bool stale = false;
};

/// The folder a bookmark names, while it still exists as a folder.
std::optional<Resolved> resolve(const QByteArray &data) {
    const std::string text = data.toStdString();
    if (text.empty() || text.find('\0') != std::string::npos || !fs::path(text).is_absolute()) {
        return std::nullopt;
    }
    const std::string path = FolderAccess::standardizedPath(text);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        return std::nullopt;
    }
    return Resolved{path, path != text};
}

/// Whether this user may list, read and write in the folder.
bool startAccess(const std::string &path) {
    return ::access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}

} // namespace

FolderAccess::FolderAccess(bool enabled, std::shared_ptr<SettingsStore> settings,
                           std::shared_ptr<FolderChoosing> chooser)
    : enabled_(enabled), settings_(std::move(settings)), chooser_(std::move(chooser)) {
    if (enabled_) {
        restore();
    }
}

std::string FolderAccess::standardizedPath(const fs::path &path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string FolderAccess::message(const fs::path &folder, const std::string &agentName) {
    const std::string name = fs::path(standardizedPath(folder)).filename().string();
    return "Pelimor needs access to " + name + " to connect " + agentName + ". Click Allow.";
}

QVariantMap FolderAccess::storedBookmarks() const {
    const auto stored = settings_->dictionary(defaultsKey);
    if (!stored) {
        return {};
    }
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QByteArray) {
            return {}; // not a table of bookmarks: start afresh rather than guess
        }
    }
    return *stored;
}

void FolderAccess::restore() {
    const QVariantMap stored = storedBookmarks();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const auto resolved = resolve(it.value().toByteArray());
        if (!resolved || !startAccess(resolved->path)) {
            continue; // kept in the table; a new grant replaces it
        }
        // Under the stored key, which is what later questions compare against.
        open_[it.key().toStdString()] = resolved->path;
        if (resolved->stale) {
            QVariantMap current = storedBookmarks();
            current[it.key()] = bookmark(resolved->path);
            settings_->setDictionary(defaultsKey, current);
            settings_->sync();
        }
    }
}

bool FolderAccess::hasAccess(const fs::path &folder) const {
    return !enabled_ || open_.contains(standardizedPath(folder));
}

bool FolderAccess::requestAccess(const fs::path &folder, const std::string &agentName) {
    if (!enabled_) {
        return true;
    }
    const std::string path = standardizedPath(folder);
    if (open_.contains(path)) {
        return true;
    }
    // So that the chooser can open in it; when that fails it opens where it can.
    std::error_code ignored;
    fs::create_directories(path, ignored);
    if (!chooser_) {
        return false;
    }
    const auto chosen =
        chooser_->chooseFolder({.message = message(path, agentName), .prompt = "Allow", .folder = path});
    if (!chosen) {
        return false;
    }
    // Only the folder asked for: a parent would grant far more than the agent's settings.
    const std::string chosenPath = standardizedPath(*chosen);
    if (chosenPath != path) {
        return false;
    }
    if (!startAccess(chosenPath)) {
        return false;
    }
    QVariantMap stored = storedBookmarks();
    stored[QString::fromStdString(path)] = bookmark(chosenPath);
    settings_->setDictionary(defaultsKey, stored);
    settings_->sync();
    open_[path] = chosenPath;
    return true;
}

} // namespace pelimor
