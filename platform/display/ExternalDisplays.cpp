/*
 * Reads the kernel's DRM connector folders to tell whether external monitors are connected,
 * enabled or asleep. Both functions list `drmRoot` and keep card<N>-<connector> entries that are
 * not built-in panels and whose status reads "connected". One then reads each `dpms` file, the
 * other the `enabled` file. File contents are compared with surrounding white space, such as a
 * trailing newline, trimmed.
 */
#include "platform/display/ExternalDisplays.h"

#include "platform/fs/AtomicFile.h"

#include <array>
#include <cctype>
#include <string>

namespace pelimor::platform {
namespace {

std::string trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The connector of an entry named "card<N>-<connector>"; none for other entries ("card0",
// "renderD128", "version").
std::optional<std::string_view> connectorName(std::string_view entry) {
    if (!entry.starts_with("card")) {
        return std::nullopt;
    }
    // For example, "card0-HDMI-A-1" gives "HDMI-A-1", while "card-DP-1" (no digits), "card0" and
    // "card0-" give none.
    std::size_t i = 4;
    while (i < entry.size() && std::isdigit(static_cast<unsigned char>(entry[i]))) {
        ++i;
    }
    if (i == 4 || i >= entry.size() || entry[i] != '-' || i + 1 == entry.size()) {
        return std::nullopt;
    }
    return entry.substr(i + 1);
}

bool isBuiltIn(std::string_view connector) {
    // Each prefix ends in its dash, so a connector counts as built in only when its name continues
    // past that dash.
    static constexpr std::array<std::string_view, 3> builtIn{"eDP-", "LVDS-", "DSI-"};
    for (const std::string_view prefix : builtIn) {
        if (connector.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// Also false when the file is missing, not regular or cannot be read.
bool fileReads(const std::filesystem::path &path, std::string_view expected) {
    const std::optional<std::string> text = readRegularFile(path);
    return text && trimmed(*text) == expected;
}

} // namespace

std::optional<bool> externalDisplaysAsleep(const std::filesystem::path &drmRoot) {
    std::error_code error;
    std::filesystem::directory_iterator entries(drmRoot, error);
    if (error) {
        return std::nullopt;
    }
    bool anyExternal = false;
    bool allAsleep = true;
    for (const std::filesystem::directory_entry &entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::optional<std::string_view> connector = connectorName(name);
        if (!connector || isBuiltIn(*connector)) {
            continue;
        }
        if (!fileReads(entry.path() / "status", "connected")) {
            continue;
        }
        const std::optional<std::string> dpms = readRegularFile(entry.path() / "dpms");
        if (!dpms) {
            return std::nullopt; // a connected display whose state cannot be read
        }
        anyExternal = true;
        // Any state but "On", including an unexpected one, counts as asleep.
        if (trimmed(*dpms) == "On") {
            allAsleep = false;
        }
    }
    // None rather than true when no external display is connected, so true always means at least
    // one connected display, all of them asleep.
    if (!anyExternal) {
        return std::nullopt;
    }
    return allAsleep;
}

bool externalDisplayConnected(const std::filesystem::path &drmRoot) {
    std::error_code error;
    std::filesystem::directory_iterator entries(drmRoot, error);
    if (error) {
        return false;
    }
    for (const std::filesystem::directory_entry &entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::optional<std::string_view> connector = connectorName(name);
        // A connected monitor that is not driven by the desktop fails the enabled check and the
        // loop moves on to the next entry.
        if (connector && !isBuiltIn(*connector) && fileReads(entry.path() / "status", "connected") &&
            fileReads(entry.path() / "enabled", "enabled")) {
            return true;
        }
    }
    return false;
}

} // namespace pelimor::platform
