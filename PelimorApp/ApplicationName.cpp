#include "PelimorApp/ApplicationName.h"

#include "PelimorCore/AgentCatalog.h"

#include <unordered_set>

namespace pelimor {
namespace {

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Programs that start other programs: an entry that runs one of these ("python3 app.py") would
// otherwise lend its name to every process of that program.
bool isLauncher(std::string_view name) {
    static const std::unordered_set<std::string_view> launchers = {
        "sh",   "bash",   "dash",     "zsh", "fish", "env",  "flatpak", "snap",
        "sudo", "pkexec", "xdg-open", "gio", "java", "perl", "ruby",    "systemd",
    };
    return launchers.contains(name) || AgentCatalog::isInterpreter(name) || name.starts_with("python");
}

bool starts(const platform::DesktopApplication &application, std::string_view executable) {
    // An entry names its program by path or by name, and a path there is often a link to the
    // program's real place: the names are what match.
    const std::string_view name = baseName(executable);
    return baseName(application.program) == name ||
           (application.tryExec && baseName(*application.tryExec) == name);
}

} // namespace

std::optional<std::string> applicationName(platform::ProcessID pid, const platform::ProcessTable &table,
                                           const std::vector<platform::DesktopApplication> &applications) {
    const auto executable = table.executable(pid);
    if (!executable) {
        return std::nullopt;
    }
    for (const std::string_view folder : systemProgramFolders) {
        if (executable->starts_with(folder)) {
            return std::nullopt;
        }
    }
    if (isLauncher(baseName(*executable))) {
        return std::nullopt;
    }
    for (const platform::DesktopApplication &application : applications) {
        if (starts(application, *executable)) {
            return application.name;
        }
    }
    return std::nullopt;
}

} // namespace pelimor
