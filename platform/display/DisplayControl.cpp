/*
 * Chooses the commands that blank and wake the displays, from the session's environment and from
 * which tools exist in fixed folders. `chooseDisplayControl` splits the desktop list and decides
 * whether the session is Wayland or X11. It then tries kscreen-doctor for KDE, busctl then gdbus
 * for GNOME, and xset for X11, returning the first whose tool is found. `sessionDisplayControl`
 * makes this choice once for the process.
 */
#include "platform/display/DisplayControl.h"

#include "platform/fs/FileInfo.h"
#include "platform/paths/Environment.h"

#include <algorithm>
#include <cctype>

namespace pelimor::platform {
namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits on ':' and keeps empty pieces: "ubuntu:GNOME" gives {"ubuntu", "gnome"}, and "" gives
// {""}. The `<=` bound yields the last piece, which is empty after a trailing colon. A missing
// colon clamps to the end.
std::vector<std::string> desktopNames(const std::string &currentDesktop) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        const std::size_t colon = std::min(currentDesktop.find(':', start), currentDesktop.size());
        names.push_back(lowercased(currentDesktop.substr(start, colon - start)));
        start = colon + 1;
    }
    return names;
}

const std::string mutterService = "org.gnome.Mutter.DisplayConfig";
const std::string mutterPath = "/org/gnome/Mutter/DisplayConfig";

// The interface name passed is the same string as the service, and "i" types the value as a 32-bit
// integer: 3 to sleep, 0 to wake.
DisplayControl busctlControl(const std::string &busctl) {
    auto command = [&](const char *mode) {
        return DisplayCommand{
            busctl,
            {"--user", "set-property", mutterService, mutterPath, mutterService, "PowerSaveMode", "i", mode}};
    };
    return {command("3"), command("0")};
}

DisplayControl gdbusControl(const std::string &gdbus) {
    // gdbus goes through the generic Properties.Set method, which takes the value as a variant,
    // written in GVariant text as "<int32 3>".
    auto command = [&](const char *value) {
        return DisplayCommand{gdbus,
                              {"call", "--session", "--dest", mutterService, "--object-path", mutterPath,
                               "--method", "org.freedesktop.DBus.Properties.Set", mutterService,
                               "PowerSaveMode", value}};
    };
    return {command("<int32 3>"), command("<int32 0>")};
}

} // namespace

const std::vector<std::string> &displayToolFolders() {
    static const std::vector<std::string> folders{"/usr/bin", "/bin", "/usr/local/bin"};
    return folders;
}

std::optional<DisplayControl> chooseDisplayControl(const EnvironmentLookup &environment,
                                                   const ExecutableCheck &isExecutable) {
    // An unset variable reads as empty, the same as one set to nothing.
    auto value = [&](const char *name) { return environment(name).value_or(""); };
    auto find = [&](const std::string &tool) -> std::optional<std::string> {
        for (const std::string &folder : displayToolFolders()) {
            const std::string path = folder + "/" + tool;
            if (isExecutable(path)) {
                return path;
            }
        }
        return std::nullopt;
    };

    const std::vector<std::string> desktops = desktopNames(value("XDG_CURRENT_DESKTOP"));
    auto isDesktop = [&](const char *name) {
        return std::find(desktops.begin(), desktops.end(), name) != desktops.end();
    };
    const std::string sessionType = lowercased(value("XDG_SESSION_TYPE"));
    // For example, XDG_SESSION_TYPE=tty with DISPLAY set is neither Wayland nor X11, so only a KDE
    // or GNOME tool can be chosen.
    const bool wayland = !value("WAYLAND_DISPLAY").empty() || sessionType == "wayland";
    // A DISPLAY alone counts only when the session type is unknown: on a Wayland session it is
    // XWayland, and from a text console it may be a forwarded remote server.
    const bool x11 = !wayland && (sessionType == "x11" || (sessionType.empty() && !value("DISPLAY").empty()));

    // KDE is tried before GNOME, so a desktop list naming both gets kscreen-doctor. A desktop
    // whose tool is missing falls through to the later checks.
    if (isDesktop("kde")) {
        if (const auto kscreen = find("kscreen-doctor")) {
            return DisplayControl{{*kscreen, {"--dpms", "off"}}, {*kscreen, {"--dpms", "on"}}};
        }
    }
    if (isDesktop("gnome")) {
        if (const auto busctl = find("busctl")) {
            return busctlControl(*busctl);
        }
        if (const auto gdbus = find("gdbus")) {
            return gdbusControl(*gdbus);
        }
    }
    if (x11) {
        if (const auto xset = find("xset")) {
            return DisplayControl{{*xset, {"dpms", "force", "off"}}, {*xset, {"dpms", "force", "on"}}};
        }
    }
    return std::nullopt;
}

const std::optional<DisplayControl> &sessionDisplayControl() {
    // A function-local static is initialised once, on the first call, so later changes to the
    // environment or to the installed tools are not seen.
    static const std::optional<DisplayControl> control = chooseDisplayControl(
        environmentValue, [](const std::string &path) { return isExecutableFile(path); });
    return control;
}

} // namespace pelimor::platform
