#pragma once
// The preferences as an INI file: "<bundle identifier>.conf" in the user's configuration folder.
//
// A file that exists but cannot be read as INI (a malformed line, no permission) is read as empty,
// and it is never overwritten: the first write moves it aside within its folder
// ("….conf.unreadable-<UTC time>") and starts a new file, so that a bad byte costs the user a
// restart with built-in values, not the settings themselves. Writes replace the file atomically.
//
// Qt reads a file once per process and keeps what it read: make one store per file and keep it.

#include "PelimorApp/SettingsStore.h"

#include <filesystem>
#include <memory>
#include <string_view>

class QSettings;

namespace pelimor {

class IniSettingsStore final : public SettingsStore {
public:
    /// "<$XDG_CONFIG_HOME or ~/.config>/<bundleID>.conf".
    static std::filesystem::path defaultPath(std::string_view bundleID);

    /// Reads the file at `path` when there is one; the folder is created by the first write.
    explicit IniSettingsStore(std::filesystem::path path);
    ~IniSettingsStore() override;
    IniSettingsStore(const IniSettingsStore &) = delete;
    IniSettingsStore &operator=(const IniSettingsStore &) = delete;

    const std::filesystem::path &path() const { return path_; }
    /// The file was there but could not be read; it is set aside at the first write.
    bool unreadable() const { return unreadable_; }

    std::optional<QVariant> value(std::string_view key) const override;
    void setValue(std::string_view key, const QVariant &value) override;
    void remove(std::string_view key) override;
    void sync() override;

private:
    /// Whether writes may go to the file, after moving an unreadable one aside.
    bool prepareWrite();

    std::filesystem::path path_;
    std::unique_ptr<QSettings> settings_;
    bool unreadable_ = false;
    /// The unreadable file could not be moved aside; writes are dropped.
    bool stuck_ = false;
};

} // namespace pelimor
