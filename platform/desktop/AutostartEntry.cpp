#include "platform/desktop/AutostartEntry.h"

#include "platform/desktop/DesktopApplications.h"
#include "platform/fs/AtomicFile.h"
#include "platform/paths/UserFolders.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

namespace pelimor::platform {
namespace {

namespace fs = std::filesystem;

/// A desktop entry's string value as written ("\s", "\n", "\t", "\r", "\\") into its text.
std::string unescapedValue(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default: // not an escape of string values: kept as written
            text += '\\';
            text += next;
        }
    }
    return text;
}

/// The "Exec" value that starts `program`: quoted when it holds a character the Exec rules reserve,
/// with '"', '`', '$' and '\' escaped inside the quotes, '%' doubled, and then every backslash
/// doubled again, as every string value of an entry escapes it.
std::string execValue(const std::string &program) {
    std::string exec;
    bool quote = false;
    for (const char c : program) {
        if (std::string_view(" \t'\"\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
            quote = true;
        }
    }
    for (const char c : program) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            exec += "\\\\"; // the quoting's backslash, escaped as a string value
            exec += c == '\\' ? "\\\\" : std::string(1, c);
        } else if (c == '%') {
            exec += "%%";
        } else {
            exec += c;
        }
    }
    return quote ? "\"" + exec + "\"" : exec;
}

struct EntryKeys {
    std::optional<std::string> exec;
    bool hidden = false;
};

EntryKeys readKeys(std::string_view text) {
    EntryKeys keys;
    forEachDesktopEntryKey(text, [&keys](std::string_view key, std::string_view value) {
        if (key == "Exec" && !keys.exec) {
            keys.exec = unescapedValue(value);
        } else if (key == "Hidden") {
            keys.hidden = value == "true";
        }
    });
    return keys;
}

/// The program an entry's Exec starts, with "%%" read back as "%".
std::optional<std::string> programOf(const std::string &exec) {
    const auto words = desktopExecWords(exec);
    if (words.empty()) {
        return std::nullopt;
    }
    std::string program;
    const std::string &word = words.front();
    for (std::size_t i = 0; i < word.size(); ++i) {
        program += word[i];
        if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
            ++i;
        }
    }
    return program;
}

} // namespace

fs::path AutostartEntry::defaultFolder() {
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && *configHome == '/') {
        return fs::path(configHome) / "autostart";
    }
    return realHomeDirectory() / ".config" / "autostart";
}

AutostartEntry::AutostartEntry(fs::path folder, std::string fileName, std::string name, fs::path executable)
    : folder_(std::move(folder)), fileName_(std::move(fileName)), name_(std::move(name)),
      executable_(std::move(executable)) {}

std::string AutostartEntry::contents() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name_ + "\nExec=" + execValue(executable_.string()) + "\nTerminal=false\n";
}

bool AutostartEntry::isEnabled() const {
    const auto text = readRegularFile(path(), 1 << 20);
    if (!text) {
        return false;
    }
    const EntryKeys keys = readKeys(*text);
    return !keys.hidden && keys.exec && programOf(*keys.exec) == executable_.string();
}

void AutostartEntry::setEnabled(bool on) {
    if (on) {
        // A line break cannot be written into an entry's value, so such a path could not be started.
        if (executable_.string().find_first_of("\n\r") != std::string::npos || !executable_.is_absolute()) {
            throw FileError("the application's path " + executable_.string() + " cannot start at login");
        }
        std::error_code error;
        fs::create_directories(folder_, error);
        if (error) {
            throw FileError("could not create " + folder_.string() + ": " + error.message());
        }
        writeFileAtomically(path(), contents(), 0644);
        return;
    }
    const auto text = readRegularFile(path(), 1 << 20);
    if (!text) {
        return;
    }
    const EntryKeys keys = readKeys(*text);
    if (!keys.exec || programOf(*keys.exec) != executable_.string()) {
        return;
    }
    std::error_code error;
    fs::remove(path(), error);
    if (error) {
        throw FileError("could not remove " + path().string() + ": " + error.message());
    }
}

} // namespace pelimor::platform
