#pragma once
// The installed desktop applications, from the XDG desktop entries ("*.desktop" files in each
// data folder's "applications"). They name the terminal or editor an agent runs in: the program an
// entry starts is matched against an agent's ancestor processes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor::platform {

struct DesktopApplication {
    /// The entry's "Name" (not a translation).
    std::string name;
    /// The program "Exec" starts, as written there (a path or a command looked up on PATH); a
    /// leading "env" and its variable assignments are passed over.
    std::string program;
    /// "TryExec", when the entry has one.
    std::optional<std::string> tryExec;

    bool operator==(const DesktopApplication &) const = default;
};

/// "$XDG_DATA_HOME/applications" (else "~/.local/share/applications"), then "applications" in each
/// folder of "$XDG_DATA_DIRS" (else /usr/local/share and /usr/share), in precedence order.
std::vector<std::filesystem::path> applicationFolders();

/// The applications of the entries in `folders`: type "Application", not "Hidden", not "NoDisplay",
/// with a name and a program. An entry whose file id an earlier folder already holds is shadowed by
/// it, as menus do; subfolders give ids with "-" in place of "/". Unreadable files are passed over.
std::vector<DesktopApplication> readDesktopApplications(const std::vector<std::filesystem::path> &folders);

/// An "Exec" value split into words: blanks separate, double quotes group, and inside quotes a
/// backslash escapes the next character. Field codes such as %U stay words of their own.
std::vector<std::string> desktopExecWords(std::string_view exec);

/// Calls `visit` with each key and value of the "[Desktop Entry]" group of an entry file's text, in
/// the file's order, both trimmed; comments, other groups and lines without "=" are passed over.
void forEachDesktopEntryKey(std::string_view text,
                            const std::function<void(std::string_view key, std::string_view value)> &visit);

/// One entry file's application, or none when it describes no visible application.
std::optional<DesktopApplication> parseDesktopEntry(std::string_view text);

} // namespace pelimor::platform
