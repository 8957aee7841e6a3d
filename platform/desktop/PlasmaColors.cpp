#include "platform/desktop/PlasmaColors.h"

#include "platform/fs/AtomicFile.h"
#include "platform/paths/UserFolders.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace pelimor::platform {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

/// A name without the flags KConfig may append to it ("[$i]" for a locked entry or group).
std::string_view withoutFlags(std::string_view name) {
    const auto flags = name.find("[$");
    return trimmed(flags == std::string_view::npos ? name : name.substr(0, flags));
}

std::optional<int> channel(std::string_view text, int largest) {
    text = trimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > largest) {
        return std::nullopt;
    }
    return value;
}

/// Each absolute folder of the colon-separated list in `variable` (`fallback` when it is unset or
/// empty); relative entries are invalid and passed over.
void appendFolders(std::vector<std::filesystem::path> &folders, const char *variable,
                   std::string_view fallback) {
    const char *value = std::getenv(variable);
    std::string_view rest = value != nullptr && *value != '\0' ? std::string_view(value) : fallback;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            folders.emplace_back(folder);
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
}

/// The file `name` in each of `folders` that holds one, in their order.
std::vector<std::string> readEach(const std::vector<std::filesystem::path> &folders, std::string_view name) {
    std::vector<std::string> texts;
    for (const auto &folder : folders) {
        if (auto text = readRegularFile(folder / name, 1 << 20)) {
            texts.push_back(std::move(*text));
        }
    }
    return texts;
}

/// `key` of the window colours, else of the header colours, from the first of `texts` that sets it;
/// none when none does or its value is no colour.
std::optional<RgbColor> panelColour(const std::vector<std::string> &texts, std::string_view key) {
    for (const std::string_view group : {"Colors:Window", "Colors:Header"}) {
        for (const std::string &text : texts) {
            if (const auto value = kdeglobalsValue(text, group, key)) {
                return kdeColor(*value);
            }
        }
    }
    return std::nullopt;
}

/// A theme's name is one folder's name below the themes' folder, never a way out of it.
bool themeName(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos;
}

} // namespace

std::vector<std::filesystem::path> kdeConfigFolders() {
    std::vector<std::filesystem::path> folders{userConfigDirectory()};
    appendFolders(folders, "XDG_CONFIG_DIRS", "/etc/xdg");
    return folders;
}

std::vector<std::filesystem::path> plasmaDataFolders() {
    std::vector<std::filesystem::path> folders{userDataDirectory()};
    appendFolders(folders, "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    return folders;
}

std::optional<std::string_view> kdeglobalsValue(std::string_view text, std::string_view group,
                                                std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            inGroup = close != std::string_view::npos && line.substr(1, close - 1) == group;
            continue;
        }
        const auto equals = line.find('=');
        if (inGroup && equals != std::string_view::npos && withoutFlags(line.substr(0, equals)) == key) {
            return trimmed(line.substr(equals + 1));
        }
    }
    return std::nullopt;
}

std::optional<RgbColor> kdeColor(std::string_view value) {
    value = trimmed(value);
    if (!value.empty() && value.front() == '#') {
        if (value.size() != 7) {
            return std::nullopt;
        }
        unsigned rgb = 0;
        const auto [end, error] = std::from_chars(value.data() + 1, value.data() + 7, rgb, 16);
        if (error != std::errc() || end != value.data() + 7) {
            return std::nullopt;
        }
        return RgbColor{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                        static_cast<std::uint8_t>(rgb)};
    }
    int parts[4] = {};
    std::size_t count = 0;
    while (true) {
        const auto comma = value.find(',');
        if (count == 4) {
            return std::nullopt;
        }
        const auto part = channel(value.substr(0, comma), 255);
        if (!part) {
            return std::nullopt;
        }
        parts[count++] = *part;
        if (comma == std::string_view::npos) {
            break;
        }
        value.remove_prefix(comma + 1);
    }
    if (count < 3) {
        return std::nullopt;
    }
    return RgbColor{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                    static_cast<std::uint8_t>(parts[2])};
}

PlasmaPanelColors plasmaPanelColors(const std::vector<std::filesystem::path> &configFolders,
                                    const std::vector<std::filesystem::path> &dataFolders) {
    // Breeze is installed as the theme named "default", and Plasma falls back to it when the theme
    // it is given cannot be found.
    constexpr std::string_view breeze = "default";
    std::string name(breeze);
    for (const std::string &text : readEach(configFolders, "plasmarc")) {
        if (const auto value = kdeglobalsValue(text, "Theme", "name")) {
            name = std::string(*value);
            break;
        }
    }
    std::optional<std::filesystem::path> theme;
    if (themeName(name)) {
        for (const auto &folder : dataFolders) {
            std::error_code error;
            const std::filesystem::path candidate = folder / "plasma" / "desktoptheme" / name;
            if (std::filesystem::is_directory(candidate, error)) {
                theme = candidate;
                break;
            }
        }
    }
    if (theme) {
        if (auto colors = readRegularFile(*theme / "colors", 1 << 20)) {
            const std::vector<std::string> texts{std::move(*colors)};
            return {panelColour(texts, "ForegroundNormal"), panelColour(texts, "BackgroundNormal")};
        }
    }
    const std::vector<std::string> scheme = readEach(configFolders, "kdeglobals");
    PlasmaPanelColors colours{.foreground = panelColour(scheme, "ForegroundNormal"),
                              .background = std::nullopt};
    // Breeze draws its panel in the scheme's window colour; another theme's pictures, or one not
    // found here, may be drawn in any colour at all.
    if (name == breeze) {
        colours.background = panelColour(scheme, "BackgroundNormal");
    }
    return colours;
}

} // namespace pelimor::platform
