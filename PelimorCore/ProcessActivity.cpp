#include "PelimorCore/ProcessActivity.h"

#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <array>

namespace pelimor {
namespace {

constexpr std::array<std::string_view, 15> notDescribed = {
    "zsh",
    "bash",
    "sh",
    "fish",
    "login",
    "node",
    "bun",
    "python",
    "python3",
    "caffeinate",
    "pelimor-hook",
    "git-credential-osxkeychain",
    "rg",
    "ssh-agent",
    // /bin/sh runs as dash on Debian and its derivatives.
    "dash",
};

constexpr std::array<std::string_view, 9> testRunners = {"jest", "vitest",  "tsc",    "eslint", "next",
                                                         "vite", "webpack", "pytest", "mocha"};

constexpr double minimumSampleInterval = 0.5;
constexpr std::size_t describedLength = 60;
constexpr TimeInterval commandBeforeActivity = 5;

bool isPython(std::string_view name) {
    return name.starts_with("python");
}

// A versioned Python ("python3.11", what /usr/bin/python3 resolves to) is an interpreter like
// python3 itself.
bool isNotDescribed(std::string_view name) {
    return std::find(notDescribed.begin(), notDescribed.end(), name) != notDescribed.end() ||
           name.starts_with("python3.");
}

// Whether `describe` can give a text for a program of this name; saves reading the arguments of
// the shells and tools it would pass over anyway.
bool mayDescribe(std::string_view name) {
    return !isNotDescribed(name) || name == "node" || name == "bun" || isPython(name);
}

bool sameFolder(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    return a == b;
}

} // namespace

ProcessActivity::ProcessActivity(const platform::ProcessTable &table) : table_(table) {}

bool ProcessActivity::isWorking(std::optional<Date> lastActive, Date now, TimeInterval grace) {
    return lastActive && now - *lastActive < grace;
}

ProcessActivity::Snapshot ProcessActivity::snapshot() const {
    Snapshot snapshot;
    snapshot.order = table_.processIDs();
    snapshot.statuses.reserve(snapshot.order.size());
    for (const auto pid : snapshot.order) {
        if (pid <= 0) {
            continue;
        }
        if (auto status = table_.status(pid)) {
            snapshot.statuses.emplace(pid, *status);
        }
    }
    return snapshot;
}

ProcessActivity::ChildMap ProcessActivity::childMap(const Snapshot &snapshot) {
    ChildMap children;
    for (const auto pid : snapshot.order) {
        const auto it = snapshot.statuses.find(pid);
        if (it != snapshot.statuses.end()) {
            children[it->second.parent].push_back(pid);
        }
    }
    return children;
}

ProcessActivity::ChildMap ProcessActivity::childMap() const {
    return childMap(snapshot());
}

std::vector<ProcessActivity::ProcessID> ProcessActivity::descendants(ProcessID pid,
                                                                     const ChildMap &children) {
    std::vector<ProcessID> result;
    std::vector<ProcessID> stack;
    if (const auto it = children.find(pid); it != children.end()) {
        stack = it->second;
    }
    // The cap also ends a loop that a table read while processes come and go could show.
    while (!stack.empty()) {
        const ProcessID next = stack.back();
        stack.pop_back();
        if (result.size() >= maximumDescendants) {
            break;
        }
        result.push_back(next);
        if (const auto it = children.find(next); it != children.end()) {
            stack.insert(stack.end(), it->second.begin(), it->second.end());
        }
    }
    return result;
}

std::optional<Date> ProcessActivity::startTime(ProcessID pid) const {
    const auto status = table_.status(pid);
    if (!status || !status->startTime) {
        return std::nullopt;
    }
    return Date{*status->startTime};
}

std::optional<std::string> ProcessActivity::describe(std::string_view executable,
                                                     const std::vector<std::string> &arguments) {
    const std::string name = lastPathComponent(executable);
    if (isNotDescribed(name)) {
        if ((name == "node" || name == "bun" || isPython(name)) && arguments.size() >= 2) {
            const std::string script = lastPathComponent(arguments[1]);
            if (std::find(testRunners.begin(), testRunners.end(), script) != testRunners.end()) {
                std::string text = "Running " + script;
                for (std::size_t i = 2; i < arguments.size() && i < 4; ++i) {
                    text += ' ';
                    text += arguments[i];
                }
                return text;
            }
        }
        return std::nullopt;
    }
    std::string command = name;
    for (std::size_t i = 1; i < arguments.size() && i < 3; ++i) {
        command += ' ';
        command += arguments[i];
    }
    return "Running " + graphemePrefix(command, describedLength);
}

std::pair<std::optional<std::string>, std::optional<Date>>
ProcessActivity::newestCommand(const std::vector<ProcessID> &tree) const {
    return newestCommand(tree, nullptr);
}

std::pair<std::optional<std::string>, std::optional<Date>>
ProcessActivity::newestCommand(const std::vector<ProcessID> &tree, const Snapshot *snapshot) const {
    std::optional<std::string> newestText;
    std::optional<Date> newestStart;
    for (const auto pid : tree) {
        const auto executable = table_.executable(pid);
        if (!executable || !mayDescribe(lastPathComponent(*executable))) {
            continue;
        }
        auto text = describe(*executable, table_.arguments(pid));
        if (!text) {
            continue;
        }
        std::optional<Date> start;
        if (snapshot != nullptr) {
            if (const auto it = snapshot->statuses.find(pid);
                it != snapshot->statuses.end() && it->second.startTime) {
                start = Date{*it->second.startTime};
            }
        } else {
            start = startTime(pid);
        }
        if (!start) {
            continue;
        }
        if (!newestStart || *start > *newestStart) {
            newestText = std::move(text);
            newestStart = start;
        }
    }
    return {newestText, newestStart};
}

std::map<ProcessActivity::ProcessID, ProcessActivity::State>
ProcessActivity::update(const std::vector<ProcessID> &pids, Date now) {
    std::map<ProcessID, State> states;
    const Snapshot processes = snapshot();
    const ChildMap children = childMap(processes);

    for (const auto pid : pids) {
        const auto tree = descendants(pid, children);
        double cpuSeconds = 0;
        const auto add = [&](ProcessID member) {
            if (const auto it = processes.statuses.find(member); it != processes.statuses.end()) {
                cpuSeconds += it->second.cpuSeconds;
            }
        };
        add(pid);
        std::for_each(tree.begin(), tree.end(), add);

        double cpuPercent = 0;
        if (const auto last = lastCPU_.find(pid); last != lastCPU_.end()) {
            const TimeInterval elapsed = now - last->second.at;
            if (elapsed > minimumSampleInterval) {
                // A tree whose children ended can sum to less than before.
                cpuPercent = std::max(cpuSeconds - last->second.seconds, 0.0) / elapsed * 100;
            }
        }
        lastCPU_[pid] = Sample{cpuSeconds, now};

        auto [text, start] = newestCommand(tree, &processes);
        if (cpuPercent >= threshold) {
            lastActive_[pid] = now;
        }
        std::optional<Date> lastActive;
        if (const auto it = lastActive_.find(pid); it != lastActive_.end()) {
            lastActive = it->second;
        }
        const bool working = isWorking(lastActive, now, grace);
        states[pid] = State{working, lastActive, working ? std::move(text) : std::nullopt, cpuPercent, start};
    }

    const auto given = [&](ProcessID pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); };
    std::erase_if(lastCPU_, [&](const auto &entry) { return !given(entry.first); });
    std::erase_if(lastActive_, [&](const auto &entry) { return !given(entry.first); });
    return states;
}

std::vector<AgentSession> ProcessActivity::sessions(const std::vector<AgentProcess> &processes,
                                                    const std::map<ProcessID, State> &states,
                                                    const std::vector<AgentSession> &hooked, Date now) {
    std::vector<AgentSession> sessions;
    for (const auto &process : processes) {
        const auto state = states.find(process.pid);
        if (state == states.end() || !state->second.working) {
            continue;
        }
        const bool covered = std::any_of(hooked.begin(), hooked.end(), [&](const AgentSession &session) {
            return session.agent == process.agent && sameFolder(session.cwd, process.cwd) &&
                   session.state != AgentState::done;
        });
        if (covered) {
            continue;
        }
        const Date since = state->second.lastActive.value_or(now);
        AgentSession session;
        session.agent = process.agent;
        session.sessionID = "activity:" + std::to_string(process.pid);
        session.state = AgentState::working;
        session.stateSince = since;
        session.startedAt = since;
        session.lastActivity = since;
        session.cwd = process.cwd;
        session.activitySummary = state->second.detail.value_or("Working (seen from activity)");
        session.activityAt = since;
        sessions.push_back(std::move(session));
    }
    return sessions;
}

bool ProcessActivity::keepsWorking(const AgentSession &session, const std::vector<AgentProcess> &processes,
                                   const std::map<ProcessID, State> &states) {
    if (session.state != AgentState::working && session.state != AgentState::stalled) {
        return false;
    }
    const Date reference = session.activityAt.value_or(session.stateSince);
    for (const auto &process : processes) {
        if (process.agent != session.agent || !sameFolder(process.cwd, session.cwd)) {
            continue;
        }
        const auto state = states.find(process.pid);
        if (state == states.end()) {
            continue;
        }
        if (state->second.working) {
            return true;
        }
        if (state->second.newestCommandStart &&
            *state->second.newestCommandStart >= reference - commandBeforeActivity) {
            return true;
        }
    }
    return false;
}

} // namespace pelimor
