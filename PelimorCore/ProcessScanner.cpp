#include "PelimorCore/ProcessScanner.h"

#include "PelimorCore/AgentCatalog.h"
#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace pelimor {
namespace {

// Terminals and editors that host agents even where no desktop entry names their process: some
// run a server process under another name than the command their entry starts
// (gnome-terminal-server for gnome-terminal), others may be installed without an entry.
struct KnownHost {
    std::string_view executable;
    std::string_view entryProgram; ///< the program its desktop entry starts
};
constexpr KnownHost knownHosts[] = {
    {"gnome-terminal-server", "gnome-terminal"},
    {"wezterm-gui", "wezterm"},
    {"kgx", "kgx"},
    {"ptyxis", "ptyxis"},
    {"konsole", "konsole"},
    {"yakuake", "yakuake"},
    {"xfce4-terminal", "xfce4-terminal"},
    {"mate-terminal", "mate-terminal"},
    {"lxterminal", "lxterminal"},
    {"qterminal", "qterminal"},
    {"tilix", "tilix"},
    {"terminology", "terminology"},
    {"kitty", "kitty"},
    {"alacritty", "alacritty"},
    {"ghostty", "ghostty"},
    {"foot", "foot"},
    {"xterm", "xterm"},
    {"uxterm", "uxterm"},
    {"urxvt", "urxvt"},
    {"code", "code"},
    {"codium", "codium"},
    {"cursor", "cursor"},
    {"windsurf", "windsurf"},
    {"zed", "zed"},
    {"zed-editor", "zed"},
};

// Programs that start other programs: a desktop entry that runs one of these says nothing about
// which application its process is, so such entries never name a host.
bool isLauncher(std::string_view name) {
    static const std::unordered_set<std::string_view> launchers = {
        "sh",   "bash",   "dash",     "zsh", "fish", "env",  "flatpak", "snap",
        "sudo", "pkexec", "xdg-open", "gio", "java", "perl", "ruby",    "systemd",
    };
    return launchers.contains(name) || AgentCatalog::isInterpreter(name) || name.starts_with("python");
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const platform::DesktopApplication *
entryStarting(std::string_view program, const std::vector<platform::DesktopApplication> &applications) {
    for (const auto &application : applications) {
        if (baseName(application.program) == program ||
            (application.tryExec && baseName(*application.tryExec) == program)) {
            return &application;
        }
    }
    return nullptr;
}

} // namespace

ProcessScanner::ProcessScanner(const platform::ProcessTable &table,
                               std::vector<platform::DesktopApplication> applications)
    : table_(table), applications_(std::move(applications)) {}

std::vector<AgentProcess> ProcessScanner::agentProcesses() {
    struct Found {
        platform::ProcessID pid;
        AgentKind agent;
    };
    std::vector<Found> found;
    std::unordered_map<platform::ProcessID, Verdict> verdicts;
    for (const auto pid : table_.processIDs()) {
        if (pid <= 0) {
            continue;
        }
        auto executable = table_.executable(pid);
        if (!executable) {
            continue;
        }
        std::optional<AgentKind> agent;
        if (const auto known = verdicts_.find(pid);
            known != verdicts_.end() && known->second.executable == *executable) {
            agent = known->second.agent;
        } else {
            agent = AgentCatalog::agent(baseName(*executable), [&] { return table_.arguments(pid); });
        }
        verdicts.emplace(pid, Verdict{std::move(*executable), agent});
        if (agent) {
            found.push_back({pid, *agent});
        }
    }
    // Only the processes of this scan stay remembered.
    verdicts_ = std::move(verdicts);

    std::unordered_set<platform::ProcessID> recorded;
    for (const auto &f : found) {
        recorded.insert(f.pid);
    }
    std::vector<AgentProcess> processes;
    for (const auto &f : found) {
        const auto parent = table_.parent(f.pid);
        if (parent && recorded.contains(*parent)) {
            continue;
        }
        processes.push_back({f.pid, f.agent, currentDirectory(f.pid), hostApp(f.pid)});
    }
    return processes;
}

std::vector<std::string> ProcessScanner::arguments(platform::ProcessID pid) const {
    return table_.arguments(pid);
}

std::optional<std::string> ProcessScanner::currentDirectory(platform::ProcessID pid) const {
    auto folder = table_.currentDirectory(pid);
    return folder && !folder->empty() ? folder : std::nullopt;
}

std::optional<std::string> ProcessScanner::hostApp(platform::ProcessID pid) const {
    auto ancestor = table_.parent(pid);
    if (!ancestor) {
        return std::nullopt;
    }
    std::vector<std::optional<std::string>> executables;
    // Process 1 (the init system) ends the walk: what it starts directly has no host.
    while (*ancestor > 1 && static_cast<int>(executables.size()) < maximumAncestors) {
        executables.push_back(table_.executable(*ancestor));
        ancestor = table_.parent(*ancestor);
        if (!ancestor) {
            break;
        }
    }
    return hostApp(executables, applications_);
}

std::optional<std::string>
ProcessScanner::hostApp(const std::vector<std::optional<std::string>> &ancestorExecutables,
                        const std::vector<platform::DesktopApplication> &applications) {
    for (const auto &executable : ancestorExecutables) {
        if (!executable) {
            continue;
        }
        const auto name = baseName(*executable);
        if (name.empty() || isLauncher(name)) {
            continue;
        }
        if (const auto *entry = entryStarting(name, applications)) {
            return entry->name;
        }
        const auto known = std::find_if(std::begin(knownHosts), std::end(knownHosts),
                                        [&](const KnownHost &host) { return host.executable == name; });
        if (known != std::end(knownHosts)) {
            if (const auto *entry = entryStarting(known->entryProgram, applications)) {
                return entry->name;
            }
            return std::string(name);
        }
    }
    return std::nullopt;
}

} // namespace pelimor
