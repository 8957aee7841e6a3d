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

ProcessScanner::Verdict ProcessScanner::judge(platform::ProcessID pid, std::uint64_t instance,
                                              const Verdict *before) const {
    Verdict verdict{instance, table_.executable(pid), std::nullopt, before != nullptr};
    if (!verdict.executable) {
        return verdict;
    }
    // The same process still running the same program: its arguments, and so its verdict, stand.
    if (before != nullptr && before->executable == verdict.executable) {
        verdict.agent = before->agent;
    } else {
        verdict.agent =
            AgentCatalog::agent(baseName(*verdict.executable), [&] { return table_.arguments(pid); });
    }
    return verdict;
}

std::vector<AgentProcess> ProcessScanner::agentProcesses() {
    struct Found {
        platform::ProcessID pid;
        AgentKind agent;
    };
    std::vector<Found> found;
    const auto listed = table_.listing();
    std::unordered_map<platform::ProcessID, Verdict> verdicts;
    verdicts.reserve(listed.size());
    for (const auto &entry : listed) {
        if (entry.pid <= 0) {
            continue;
        }
        const auto known = verdicts_.find(entry.pid);
        const Verdict *before =
            known != verdicts_.end() && known->second.instance == entry.instance ? &known->second : nullptr;
        // The turns are spread by identifier, so each scan reads about the same share of the table.
        const bool due = before == nullptr || !before->settled ||
                         (static_cast<std::uint32_t>(entry.pid) + scans_) % recheckScans == 0;
        Verdict verdict = due ? judge(entry.pid, entry.instance, before) : std::move(known->second);
        if (verdict.agent) {
            found.push_back({entry.pid, *verdict.agent});
        }
        verdicts.emplace(entry.pid, std::move(verdict));
    }
    // Only the processes of this scan stay remembered.
    verdicts_ = std::move(verdicts);
    ++scans_;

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
        processes.push_back({f.pid, f.agent, currentDirectory(f.pid), hostAppFrom(parent)});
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
    return hostAppFrom(table_.parent(pid));
}

std::optional<std::string> ProcessScanner::hostAppFrom(std::optional<platform::ProcessID> parent) const {
    auto ancestor = parent;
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
