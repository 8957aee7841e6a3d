#include "PelimorCore/ProcessScanner.h"

#include "PelimorCore/AgentCatalog.h"
#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// glibc keeps freed memory for later unless it lies at the top of the heap; the records of
// thousands of ended processes lie all through it.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

ProcessScanner::ProcessScanner(const platform::ProcessTable &table,
                               std::vector<platform::DesktopApplication> applications)
    : table_(table), applications_(std::move(applications)) {}

ProcessScanner::Verdict ProcessScanner::judge(platform::ProcessID pid, std::uint64_t instance,
                                              const Verdict *before) const {
    Verdict verdict{instance,
                    before != nullptr ? before->startTime : std::nullopt,
                    before != nullptr ? before->firstListed : std::nullopt,
                    table_.executable(pid),
                    std::nullopt,
                    before != nullptr,
                    std::nullopt};
    if (!verdict.executable) {
        return verdict;
    }
    // The same process still running the same program: its arguments, and so its verdict, stand.
    if (before != nullptr && before->executable == verdict.executable) {
        verdict.agent = before->agent;
        verdict.links = before->links;
    } else {
        verdict.agent =
            AgentCatalog::agent(baseName(*verdict.executable), [&] { return table_.arguments(pid); });
    }
    return verdict;
}

bool ProcessScanner::sameProcess(const Verdict &known, const platform::ProcessStatus &status) {
    // Identifiers are not reused while their process runs: one that started before the listing
    // that first showed its identifier is the process that listing showed.
    if (known.firstListed && status.startTicks) {
        return *status.startTicks < *known.firstListed;
    }
    return status.startTime && known.startTime == status.startTime;
}

void ProcessScanner::consider(const platform::ListedProcess &entry, std::optional<std::uint64_t> listedAt) {
    const auto known = verdicts_.find(entry.pid);
    const Verdict *before = nullptr;
    if (known != verdicts_.end()) {
        if (known->second.instance == entry.instance) {
            before = &known->second;
        } else {
            // The listing's entry was made anew: the same process (same start) keeps its verdict,
            // another one under the same identifier is judged afresh.
            const auto status = table_.status(entry.pid);
            const auto start = status ? status->startTime : std::nullopt;
            if (status && sameProcess(known->second, *status)) {
                before = &known->second;
                known->second.instance = entry.instance;
            } else if (start) {
                Verdict fresh = judge(entry.pid, entry.instance, nullptr);
                fresh.startTime = start;
                fresh.firstListed = listedAt;
                fresh.seen = scan_;
                known->second = std::move(fresh);
                noteKinds(entry.pid, known->second);
                return;
            }
            // Without a start time the new instance alone tells: another process.
        }
    }
    if (before != nullptr && before->settled) {
        known->second.seen = scan_;
        return;
    }
    Verdict verdict = judge(entry.pid, entry.instance, before);
    if (before == nullptr) {
        verdict.firstListed = listedAt;
    }
    // Without the time of its first listing, a process that lives to its second scan gets its
    // start time, so a listing entry made anew later tells whether it is still the same process.
    if (before != nullptr && !verdict.startTime && !verdict.firstListed) {
        if (const auto status = table_.status(entry.pid)) {
            verdict.startTime = status->startTime;
        }
    }
    verdict.seen = scan_;
    noteKinds(entry.pid, verdict);
    verdicts_.insert_or_assign(entry.pid, std::move(verdict));
}

void ProcessScanner::noteKinds(platform::ProcessID pid, const Verdict &verdict) {
    if (verdict.agent) {
        agents_.insert(pid);
    } else {
        agents_.erase(pid);
    }
    if (verdict.settled) {
        unsettled_.erase(pid);
    } else {
        unsettled_.insert(pid);
    }
}

void ProcessScanner::forget(platform::ProcessID pid) {
    verdicts_.erase(pid);
    agents_.erase(pid);
    unsettled_.erase(pid);
}

std::optional<std::vector<std::pair<platform::ProcessID, platform::ProcessID>>>
ProcessScanner::partsToList(const std::optional<platform::ProcessIDCounter> &counter) const {
    const auto &before = counterBefore_;
    if (!counter || !before || scansSinceWhole_ + 1 >= wholeListingEvery ||
        counter->maximum != before->maximum || counter->forks < before->forks) {
        return std::nullopt;
    }
    // So many started that the identifiers may have come round whole: a part cannot tell.
    const auto started = counter->forks - before->forks;
    if (started >=
        std::min<std::uint64_t>(partListingLimit, static_cast<std::uint64_t>(counter->maximum) / 2)) {
        return std::nullopt;
    }
    // A process seen once is read again at its next scan; many such (after a whole listing of a
    // table met for the first time) are cheaper to find in the whole listing.
    if (unsettled_.size() > directLookupLimit) {
        return std::nullopt;
    }
    // Many ended (a build, a test run): only the whole listing tells which, outside the parts.
    if (counter->tasks > 0 && counter->tasks + endedListingLimit <= peakTasks_) {
        return std::nullopt;
    }
    std::vector<std::pair<platform::ProcessID, platform::ProcessID>> parts;
    if (counter->last > before->last) {
        parts.emplace_back(before->last + 1, counter->last);
    } else if (counter->last < before->last) {
        // Past the highest identifier the kernel starts again from the low ones.
        parts.emplace_back(before->last + 1, counter->maximum - 1);
        parts.emplace_back(1, counter->last);
    }
    return parts;
}

std::vector<AgentProcess> ProcessScanner::agentProcesses() {
    ++scan_;
    // The counter first: a process listed below started at the latest while it was read.
    const auto counter = table_.idCounter();
    const auto listedAt = table_.ticksSinceBoot();
    const auto parts = partsToList(counter);
    if (!parts) {
        for (const auto &entry : table_.listing()) {
            if (entry.pid > 0) {
                consider(entry, listedAt);
            }
        }
        // Only the processes of this scan stay remembered.
        const std::size_t dropped =
            std::erase_if(verdicts_, [&](const auto &entry) { return entry.second.seen != scan_; });
        // A table that once held many more keeps its grown storage, and the allocator the memory
        // of the dropped records, unless both are given back.
        if (dropped >= releaseLimit || verdicts_.bucket_count() > 4 * verdicts_.size() + releaseLimit) {
            std::unordered_map<platform::ProcessID, Verdict> kept;
            kept.reserve(verdicts_.size());
            for (auto &[pid, verdict] : verdicts_) {
                kept.emplace(pid, std::move(verdict));
            }
            verdicts_ = std::move(kept);
            releaseFreedMemory();
        }
        agents_.clear();
        unsettled_.clear();
        for (const auto &[pid, verdict] : verdicts_) {
            noteKinds(pid, verdict);
        }
        scansSinceWhole_ = 0;
        peakTasks_ = 0;
    } else {
        const auto inParts = [&](platform::ProcessID pid) {
            return std::any_of(parts->begin(), parts->end(),
                               [&](const auto &part) { return pid >= part.first && pid <= part.second; });
        };
        for (const auto &[first, last] : *parts) {
            for (const auto &entry : table_.listing(first, last)) {
                if (entry.pid > 0) {
                    consider(entry, listedAt);
                }
            }
        }
        // What the parts no longer show has ended. Outside them, the agents, their parents and the
        // processes not yet read twice are looked up one by one; the rest cannot have changed but
        // by ending, which the next whole listing sees.
        std::size_t span = 0;
        for (const auto &[first, last] : *parts) {
            span += static_cast<std::size_t>(last - first) + 1;
        }
        std::vector<platform::ProcessID> ended;
        const auto checkEnded = [&](platform::ProcessID pid, const Verdict &verdict) {
            if (verdict.seen != scan_ && inParts(pid)) {
                ended.push_back(pid);
            }
        };
        if (span <= verdicts_.size()) {
            for (const auto &[first, last] : *parts) {
                for (auto pid = first; pid <= last; ++pid) {
                    if (const auto it = verdicts_.find(pid); it != verdicts_.end()) {
                        checkEnded(pid, it->second);
                    }
                }
            }
        } else {
            for (const auto &[pid, verdict] : verdicts_) {
                checkEnded(pid, verdict);
            }
        }
        for (const auto pid : ended) {
            forget(pid);
        }
        std::vector<platform::ProcessID> lookUp(agents_.begin(), agents_.end());
        lookUp.insert(lookUp.end(), unsettled_.begin(), unsettled_.end());
        for (const auto pid : agents_) {
            const auto &links = verdicts_.at(pid).links;
            if (links && links->parent) {
                lookUp.push_back(*links->parent);
            }
        }
        std::sort(lookUp.begin(), lookUp.end());
        lookUp.erase(std::unique(lookUp.begin(), lookUp.end()), lookUp.end());
        for (const auto pid : lookUp) {
            const auto known = verdicts_.find(pid);
            if (known == verdicts_.end() || known->second.seen == scan_) {
                continue;
            }
            if (const auto instance = pid > 0 ? table_.instance(pid) : std::nullopt) {
                consider({pid, *instance}, listedAt);
            } else {
                forget(pid);
            }
        }
        ++scansSinceWhole_;
    }
    counterBefore_ = lastCounter_;
    lastCounter_ = counter;
    if (counter) {
        peakTasks_ = std::max(peakTasks_, counter->tasks);
    }

    const std::vector<platform::ProcessID> found(agents_.begin(), agents_.end());

    const auto instanceOf = [&](platform::ProcessID pid) -> std::optional<std::uint64_t> {
        const auto it = verdicts_.find(pid);
        return it != verdicts_.end() ? std::optional(it->second.instance) : std::nullopt;
    };
    const std::unordered_set<platform::ProcessID> recorded(found.begin(), found.end());
    std::vector<AgentProcess> processes;
    for (const auto pid : found) {
        // An agent that ended but whose parent never collected it stays listed as a zombie, as
        // long as that parent runs: it has ended all the same, and it runs nothing.
        const auto status = table_.status(pid);
        if (status && status->zombie) {
            continue;
        }
        Verdict &verdict = verdicts_.at(pid);
        auto &links = verdict.links;
        // The parent stays the parent while it runs; only a process whose parent ended is read again
        // (it was handed to another, and its host may have changed with it).
        const bool parentStands =
            links && links->parent && instanceOf(*links->parent) == links->parentInstance;
        if (!parentStands) {
            const auto parent = status ? std::optional<platform::ProcessID>(status->parent) : std::nullopt;
            if (!links) {
                links = AgentLinks{};
                links->cwd = currentDirectory(pid);
            }
            links->parent = parent;
            links->parentInstance = parent ? instanceOf(*parent).value_or(0) : 0;
            links->hostApp = hostAppFrom(parent);
        }
        if (links->parent && recorded.contains(*links->parent)) {
            continue;
        }
        processes.push_back(
            {pid, *verdict.agent, links->cwd, links->hostApp,
             status && status->startTime ? std::optional(Date{*status->startTime}) : std::nullopt});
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
