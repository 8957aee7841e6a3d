#pragma once
// The commands that turn the displays off and on again in this session, chosen once from the
// session's environment:
//   - KDE Plasma (X11 or Wayland): "kscreen-doctor --dpms off" / "--dpms on";
//   - GNOME (X11 or Wayland): Mutter's DisplayConfig property PowerSaveMode, 3 (off) / 0 (on),
//     set through "busctl --user", or "gdbus" where busctl is missing;
//   - any other X11 session: "xset dpms force off" / "xset dpms force on".
// A desktop whose own tool is missing falls back to xset when the session is X11. A Wayland
// session of another compositor, or no graphical session at all, has no display command.
//
// Executables are looked up in fixed system folders, never through PATH, and every argument list
// is fixed: nothing from outside changes what runs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelimor::platform {

struct DisplayCommand {
    std::string path;
    std::vector<std::string> arguments;

    bool operator==(const DisplayCommand &) const = default;
};

struct DisplayControl {
    DisplayCommand sleep;
    DisplayCommand wake;

    bool operator==(const DisplayControl &) const = default;
};

/// The value of an environment variable; none when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string &name)>;
/// Whether the file at an absolute path is an executable the user may run.
using ExecutableCheck = std::function<bool(const std::string &path)>;

/// The folders searched for the display tools, in order.
const std::vector<std::string> &displayToolFolders();

/// The display commands for a session described by XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE, DISPLAY
/// and WAYLAND_DISPLAY; none when no command fits the session.
std::optional<DisplayControl> chooseDisplayControl(const EnvironmentLookup &environment,
                                                   const ExecutableCheck &isExecutable);

/// The choice for this process's own environment, made on the first call and kept.
const std::optional<DisplayControl> &sessionDisplayControl();

} // namespace pelimor::platform
