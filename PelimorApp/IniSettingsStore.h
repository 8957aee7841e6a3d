#pragma once
// The preferences as an INI file: "<bundle identifier>.conf" in the user's configuration folder.
//
// A file that exists but cannot be read as INI (a malformed line, no permission) is read as empty,
// and it is never overwritten: the first write moves it aside within its folder
// ("….conf.unreadable-<UTC time>") and starts a new file, so that a bad byte costs the user a
// restart with built-in values, not the settings themselves.
//
// Qt reads and formats the INI text, but only on a working copy in a private folder made for that
// read or write and removed right after it (a process that is killed leaves nothing behind): the
// file itself is replaced whole by the atomic writer (platform/fs/AtomicFile.h),
// so a symbolic link at its name is followed only as the kernel's protected-symlinks rule would
// follow it. In a shared sticky configuration folder another user's link is refused, and the file it
// points at is never written; reading keeps the same rule, and refuses a file another user put at
// the name there too: the application then runs on its built-in settings and says in the system log
// which file it did not use and why, as it says for each write it refuses. Keys changed in the file by
// somebody else since it was read are kept at the next write, unless this store changed the same key.

#include "PelimorApp/SettingsStore.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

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
    /// Writes the file when this store changed something since the last write; a refused or failed
    /// write goes to the system log and is tried again at the next sync.
    void sync() override;

private:
    /// What is at `path_` now: none when nothing is; `unreadable` set when something is there that
    /// cannot be read; `refusal` set, saying why, when it is another user's link or file in a shared
    /// sticky folder, which is not read.
    std::optional<std::string> readFile(bool &unreadable, std::optional<std::string> &refusal) const;
    /// Reads `text` through a working copy into `values_`; false when Qt cannot read it as INI.
    bool load(const std::string &text);
    /// Whether writes may go to the file, after moving an unreadable one aside.
    bool prepareWrite();

    std::filesystem::path path_;
    /// The values as Qt read them, with this store's changes on top.
    QMap<QString, QVariant> values_;
    /// The file's text as last read or written here; none while there is no file.
    std::optional<std::string> onDisk_;
    /// This store's changes not yet written: a value, or none for a removal.
    std::map<std::string, std::optional<QVariant>> pending_;
    bool unreadable_ = false;
    /// The unreadable file could not be moved aside; writes are dropped.
    bool stuck_ = false;
};

} // namespace pelimor
