#pragma once
// Opening the desktop's notification settings, where the user turns notifications back on:
//   - GNOME: "gnome-control-center notifications";
//   - KDE Plasma: "systemsettings kcm_notifications" ("systemsettings5" on Plasma 5).
// Other desktops have no launcher we know, and the settings are then not opened.
//
// The settings window is a long-lived program, while command runners end what is still running
// after a short time limit; so the launcher runs under "setsid -f", which starts it in a session of
// its own and returns at once. Executables are looked up in fixed system folders, never through
// PATH, and every argument list is fixed.

#include "platform/display/DisplayControl.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelimor::platform {

struct SettingsCommand {
    std::string path;
    std::vector<std::string> arguments;

    bool operator==(const SettingsCommand &) const = default;
};

/// The command for a session described by XDG_CURRENT_DESKTOP; none when no launcher fits.
std::optional<SettingsCommand> chooseNotificationSettingsCommand(const EnvironmentLookup &environment,
                                                                 const ExecutableCheck &isExecutable);

/// The choice for this process's own environment, made on the first call and kept.
const std::optional<SettingsCommand> &sessionNotificationSettingsCommand();

/// Runs a command: an executable's absolute path and its arguments, never through a shell.
using RunCommand = std::function<void(const std::string &path, const std::vector<std::string> &arguments)>;

/// Opens the notification settings through `run`; false when there is no command to open them.
bool openNotificationSettings(const RunCommand &run, const std::optional<SettingsCommand> &command =
                                                         sessionNotificationSettingsCommand());

} // namespace pelimor::platform
