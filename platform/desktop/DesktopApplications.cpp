/*
 * Finds installed desktop applications by walking each applications folder for "*.desktop" files.
 * Each file gets an id from its path relative to the folder. The first file with a given id is
 * parsed into a DesktopApplication: the entry's keys come from forEachDesktopEntryKey, and
 * programOf picks the started program out of "Exec" with the help of desktopExecWords.
 */
#include "platform/desktop/DesktopApplications.h"

#include "platform/fs/AtomicFile.h"
#include "platform/paths/UserFolders.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

namespace pelimor::platform {
namespace {

// Strips blanks, tabs and carriage returns from both ends; a line of only those becomes empty.
std::string_view trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

} // namespace

// Quotes may start in the middle of a word and join it, so a"b c" gives the single word "ab c". An
// empty pair of quotes still makes an empty word, because the quote sets inWord.
std::vector<std::string> desktopExecWords(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            // A backslash that is the last character inside quotes has nothing to escape, so it is
            // kept as it is.
            if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

// Passes over a leading env and the assignments after it. For example, "env A=1 B=2 /opt/x --y"
// gives "/opt/x". A word that contains "=" but starts with "/" counts as the program, not as an
// assignment.
std::string programOf(std::string_view exec) {
    const auto words = desktopExecWords(exec);
    std::size_t i = 0;
    if (i < words.size() && (words[i] == "env" || words[i] == "/usr/bin/env")) {
        ++i;
        while (i < words.size() && words[i].find('=') != std::string::npos && words[i].front() != '/') {
            ++i;
        }
    }
    return i < words.size() ? words[i] : std::string();
}

// Returns `fallback` when the variable is unset or empty, or when none of its entries is absolute.
std::vector<std::filesystem::path> splitFolders(const char *list,
                                                std::vector<std::filesystem::path> fallback) {
    if (list == nullptr || *list == '\0') {
        return fallback;
    }
    std::vector<std::filesystem::path> folders;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto folder = rest.substr(0, colon);
        // Relative entries are invalid and ignored.
        if (!folder.empty() && folder.front() == '/') {
            folders.emplace_back(folder);
        }
        // A trailing colon leaves an empty rest, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders.empty() ? fallback : folders;
}

} // namespace

void forEachDesktopEntryKey(std::string_view text,
                            const std::function<void(std::string_view key, std::string_view value)> &visit) {
    // Keys before any group header are outside the main group and are passed over.
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, lineEnd));
        text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // The header must match exactly after trimming, so any later group header switches the
            // collection off again.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) {
            continue;
        }
        visit(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
}

std::optional<DesktopApplication> parseDesktopEntry(std::string_view text) {
    // Unlike the other keys, a later Hidden or NoDisplay line overrides an earlier one.
    std::optional<std::string> type, name, exec, tryExec;
    bool hidden = false, noDisplay = false;
    forEachDesktopEntryKey(text, [&](std::string_view key, std::string_view value) {
        // The first occurrence of a key counts; "Name[de]" and other translations are other keys.
        if (key == "Type" && !type) {
            type = value;
        } else if (key == "Name" && !name) {
            name = value;
        } else if (key == "Exec" && !exec) {
            exec = value;
        } else if (key == "TryExec" && !tryExec) {
            tryExec = value;
        } else if (key == "Hidden") {
            hidden = value == "true";
        } else if (key == "NoDisplay") {
            noDisplay = value == "true";
        }
    });
    if (type != "Application" || hidden || noDisplay || !name || name->empty() || !exec) {
        return std::nullopt;
    }
    std::string program = programOf(*exec);
    if (program.empty()) {
        return std::nullopt;
    }
    // An empty TryExec is treated as absent.
    return DesktopApplication{*name, std::move(program),
                              tryExec && !tryExec->empty() ? tryExec : std::nullopt};
}

std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders;
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME falls back to the home folder.
    if (dataHome != nullptr && *dataHome == '/') {
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    } else {
        folders.emplace_back(realHomeDirectory() / ".local/share/applications");
    }
    for (const auto &folder :
         splitFolders(std::getenv("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"})) {
        folders.emplace_back(folder / "applications");
    }
    return folders;
}

// seenIDs is shared across all folders, so an id is claimed by the first file that has it. That
// file shadows later ones with the same id even when it is unreadable or describes no visible
// application.
std::vector<DesktopApplication> readDesktopApplications(const std::vector<std::filesystem::path> &folders) {
    std::vector<DesktopApplication> applications;
    std::set<std::string> seenIDs;
    for (const auto &folder : folders) {
        std::error_code error;
        // A folder that is missing or cannot be opened sets `error` and yields no files.
        std::filesystem::recursive_directory_iterator it(folder, error), end;
        std::vector<std::filesystem::path> files;
        // An error while stepping through the folder ends the walk of that folder and keeps the
        // files found so far.
        for (; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".desktop") {
                files.push_back(it->path());
            }
        }
        // Directory order is arbitrary; sorting keeps the result the same from run to run.
        std::sort(files.begin(), files.end());
        for (const auto &file : files) {
            // For example, "<folder>/kde/org.app.desktop" gets the id "kde-org.app.desktop".
            std::string id = file.lexically_relative(folder).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seenIDs.insert(id).second) {
                continue;
            }
            // The read is limited to 1 << 20 bytes; a file that yields no text is skipped after
            // its id has been claimed.
            const auto text = readRegularFile(file, 1 << 20);
            if (!text) {
                continue;
            }
            if (auto application = parseDesktopEntry(*text)) {
                applications.push_back(std::move(*application));
            }
        }
    }
    return applications;
}

} // namespace pelimor::platform
