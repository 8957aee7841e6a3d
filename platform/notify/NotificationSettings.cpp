/*
 * Picks a launcher for the desktop's notification settings from the desktop names in
 * XDG_CURRENT_DESKTOP and runs it detached through setsid -f. Each tool is looked up only in
 * displayToolFolders(), and a path is accepted only when the executable check passes. The choice
 * for this process's own environment is made once and cached, and openNotificationSettings hands
 * its path and arguments to the caller's runner.
 */
#include "platform/notify/NotificationSettings.h"

#include "platform/fs/FileInfo.h"
#include "platform/paths/Environment.h"

#include <algorithm>
#include <cctype>

namespace pelimor::platform {
namespace {

// Splits the colon-separated list into lower-cased names and keeps empty ones: "ubuntu:GNOME"
// gives {"ubuntu", "gnome"}. An empty string gives one empty name, because the loop runs while
// start is at most the size, and a trailing colon adds a final empty name.
std::vector<std::string> desktopNames(const std::string &currentDesktop) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        const std::size_t colon = std::min(currentDesktop.find(':', start), currentDesktop.size());
        std::string name = currentDesktop.substr(start, colon - start);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(std::move(name));
        start = colon + 1;
    }
    return names;
}

} // namespace

std::optional<SettingsCommand> chooseNotificationSettingsCommand(const EnvironmentLookup &environment,
                                                                 const ExecutableCheck &isExecutable) {
    auto find = [&](const std::string &tool) -> std::optional<std::string> {
        for (const std::string &folder : displayToolFolders()) {
            const std::string path = folder + "/" + tool;
            if (isExecutable(path)) {
                return path;
            }
        }
        return std::nullopt;
    };
    // Without setsid no command is chosen at all, even when a desktop launcher exists.
    const std::optional<std::string> setsid = find("setsid");
    if (!setsid) {
        return std::nullopt;
    }
    auto detached = [&](const std::string &launcher, const char *page) {
        return SettingsCommand{*setsid, {"-f", launcher, page}};
    };

    // Desktops are tried in the order listed, and the first one with a launcher wins. An unset
    // variable yields one empty name, which matches nothing.
    for (const std::string &desktop : desktopNames(environment("XDG_CURRENT_DESKTOP").value_or(""))) {
        if (desktop == "gnome") {
            if (const auto launcher = find("gnome-control-center")) {
                return detached(*launcher, "notifications");
            }
        }
        if (desktop == "kde") {
            // When both exist, systemsettings is chosen over systemsettings5.
            for (const char *tool : {"systemsettings", "systemsettings5"}) {
                if (const auto launcher = find(tool)) {
                    return detached(*launcher, "kcm_notifications");
                }
            }
        }
    }
    return std::nullopt;
}

const std::optional<SettingsCommand> &sessionNotificationSettingsCommand() {
    // A function-local static, so the environment is read on the first call only, and later
    // changes to it are not seen.
    static const std::optional<SettingsCommand> command = chooseNotificationSettingsCommand(
        environmentValue, [](const std::string &path) { return isExecutableFile(path); });
    return command;
}

bool openNotificationSettings(const RunCommand &run, const std::optional<SettingsCommand> &command) {
    if (!command) {
        return false;
    }
    run(command->path, command->arguments);
    return true;
}

} // namespace pelimor::platform
