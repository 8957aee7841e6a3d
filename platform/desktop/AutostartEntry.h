#pragma once
// Starting the application when the user logs in: an XDG autostart entry, a desktop entry file in
// "$XDG_CONFIG_HOME/autostart" that the session starts at login.
//
// The entry is on while its file exists, is ours (it starts our executable) and is not hidden: a
// session's settings switch such an entry off by writing "Hidden=true" into it. Switching on writes
// the file whole and atomically; switching off removes it only when it is ours, so a file of the same
// name that starts something else is left alone (and never counts as on).

#include <filesystem>
#include <string>

namespace pelimor::platform {

class AutostartEntry {
public:
    /// "$XDG_CONFIG_HOME/autostart" when that variable holds an absolute path, else
    /// "~/.config/autostart" in the real home folder.
    static std::filesystem::path defaultFolder();

    /// The entry `fileName` (for example "<application id>.desktop") in `folder`, named `name`, starting
    /// `executable` (an absolute path) without arguments.
    AutostartEntry(std::filesystem::path folder, std::string fileName, std::string name,
                   std::filesystem::path executable);

    std::filesystem::path path() const { return folder_ / fileName_; }

    /// Read afresh from the file on every call; a missing or unreadable file is off.
    bool isEnabled() const;

    /// Writes or removes the entry. Throws `FileError` with a readable message when that fails; the
    /// entry is then as it was.
    void setEnabled(bool on);

    /// The entry's text as written.
    std::string contents() const;

private:
    std::filesystem::path folder_;
    std::string fileName_;
    std::string name_;
    std::filesystem::path executable_;
};

} // namespace pelimor::platform
