#include "PelimorCore/ProcessActivity.h"

#include "PelimorCore/AgentCatalog.h"
#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <array>
#include <unordered_set>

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
// A start time is the boot time, which the kernel gives in whole seconds, plus the ticks since boot:
// it can read up to a second earlier than the process really started.
constexpr TimeInterval startTimeRounding = 1;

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

namespace {

// Depth first from `pid`: a stack starts with its children, and each process taken off the top is
// counted, then its children go on the stack, until `maximumDescendants` are counted. `childrenOf`
// gives a counted process's children in ascending order; `counts` tells whether a process taken off
// the stack counts at all (one that ended since it was listed does not).
template <typename ChildrenOf, typename Counts>
std::vector<ProcessActivity::ProcessID> depthFirst(ProcessActivity::ProcessID pid, ChildrenOf &&childrenOf,
                                                   Counts &&counts) {
    std::vector<ProcessActivity::ProcessID> result;
    auto stack = childrenOf(pid);
    // The cap also ends a loop that a table read while processes come and go could show.
    while (!stack.empty()) {
        const auto next = stack.back();
        stack.pop_back();
        if (result.size() >= ProcessActivity::maximumDescendants) {
            break;
        }
        if (!counts(next)) {
            continue;
        }
        result.push_back(next);
        // The children of the last one counted would never be visited.
        if (result.size() < ProcessActivity::maximumDescendants) {
            const auto below = childrenOf(next);
            stack.insert(stack.end(), below.begin(), below.end());
        }
    }
    return result;
}

} // namespace

std::vector<ProcessActivity::ProcessID> ProcessActivity::descendants(ProcessID pid,
                                                                     const ChildMap &children) {
    return depthFirst(
        pid,
        [&](ProcessID parent) {
            const auto it = children.find(parent);
            return it != children.end() ? it->second : std::vector<ProcessID>{};
        },
        [](ProcessID) { return true; });
}

std::vector<ProcessActivity::ProcessID> ProcessActivity::descendants(ProcessID pid) const {
    Snapshot processes;
    if (auto trees = treesFromChildren({pid}, processes)) {
        return std::move(trees->front());
    }
    return descendants(pid, childMap());
}

std::vector<ProcessActivity::ProcessID>
ProcessActivity::childrenOf(ProcessID pid, const platform::ProcessStatus &status) const {
    // Each thread keeps its own list of the processes it started; a single-threaded process has only
    // its main thread, whose identifier is its own, so its thread folder need not be listed.
    const std::vector<ProcessID> threads =
        status.threads > 1 ? table_.threads(pid) : std::vector<ProcessID>{pid};
    std::vector<ProcessID> children;
    for (const auto tid : threads) {
        if (const auto listed = table_.children(pid, tid)) {
            children.insert(children.end(), listed->begin(), listed->end());
        }
    }
    // In the order of the whole table, as the parents' walk finds them.
    std::sort(children.begin(), children.end());
    children.erase(std::unique(children.begin(), children.end()), children.end());
    return children;
}

std::optional<std::vector<std::vector<ProcessActivity::ProcessID>>>
ProcessActivity::treesFromChildren(const std::vector<ProcessID> &pids, Snapshot &processes) const {
    if (!table_.listsChildren()) {
        return std::nullopt;
    }
    std::unordered_set<ProcessID> unreadable;
    const auto read = [&](ProcessID pid) -> const platform::ProcessStatus * {
        if (const auto it = processes.statuses.find(pid); it != processes.statuses.end()) {
            return &it->second;
        }
        if (pid <= 0 || unreadable.contains(pid)) {
            return nullptr;
        }
        if (auto status = table_.status(pid)) {
            return &processes.statuses.emplace(pid, *status).first->second;
        }
        unreadable.insert(pid);
        return nullptr;
    };
    std::vector<std::vector<ProcessID>> trees;
    trees.reserve(pids.size());
    for (const auto pid : pids) {
        trees.push_back(depthFirst(
            pid,
            [&](ProcessID parent) {
                const auto *status = read(parent);
                return status != nullptr ? childrenOf(parent, *status) : std::vector<ProcessID>{};
            },
            // A process whose status cannot be read is missing from the parents' walk too.
            [&](ProcessID child) { return read(child) != nullptr; }));
        // A kernel without the lists shows on the first read; the parents' walk takes over.
        if (!table_.listsChildren()) {
            return std::nullopt;
        }
    }
    return trees;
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
        const auto start = startTime(pid);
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

std::pair<std::optional<std::string>, std::optional<Date>>
ProcessActivity::newestCommand(const std::vector<ProcessID> &tree, const Snapshot &processes,
                               Commands &commands) {
    std::optional<std::string> newestText;
    std::optional<Date> newestStart;
    for (const auto pid : tree) {
        const auto status = processes.statuses.find(pid);
        if (status == processes.statuses.end() || !status->second.startTime) {
            continue;
        }
        const Date start{*status->second.startTime};
        // Only a strictly later start can take over; what was read of the others stays remembered.
        if (newestStart && start <= *newestStart) {
            if (const auto known = commands_.find(pid);
                known != commands_.end() && known->second.start == start) {
                commands.try_emplace(pid, known->second);
            }
            continue;
        }
        // A command's program and arguments are set when it starts: the same process (identifier and
        // start) is read once more at the next update, in case it replaced its program right after it
        // started (a shell between fork and exec), and then no more. A process can be in two trees
        // (an agent started by another agent's tool), so this update's reads come first.
        auto command = commands.find(pid);
        if (command == commands.end() || command->second.start != start) {
            const auto known = commands_.find(pid);
            const Command *before =
                known != commands_.end() && known->second.start == start ? &known->second : nullptr;
            if (before != nullptr && before->settled) {
                command = commands.insert_or_assign(pid, *before).first;
            } else {
                const auto &executable = executableOf(pid);
                if (!executable) {
                    continue;
                }
                Command read{start, *executable, std::nullopt, before != nullptr};
                if (before != nullptr && before->executable == read.executable) {
                    read.text = before->text;
                } else if (mayDescribe(lastPathComponent(read.executable))) {
                    read.text = describe(read.executable, argumentsOf(pid));
                }
                command = commands.insert_or_assign(pid, std::move(read)).first;
            }
        }
        if (command->second.text) {
            newestText = command->second.text;
            newestStart = start;
        }
    }
    return {newestText, newestStart};
}

const std::optional<std::string> &ProcessActivity::executableOf(ProcessID pid) {
    Read &read = reads_[pid];
    if (!read.executable) {
        read.executable = table_.executable(pid);
    }
    return *read.executable;
}

const std::vector<std::string> &ProcessActivity::argumentsOf(ProcessID pid) {
    Read &read = reads_[pid];
    if (!read.arguments) {
        read.arguments = table_.arguments(pid);
    }
    return *read.arguments;
}

std::optional<AgentKind> ProcessActivity::recognise(ProcessID pid, const Snapshot &processes,
                                                    Recognitions &recognitions) {
    const auto status = processes.statuses.find(pid);
    if (status == processes.statuses.end()) {
        return std::nullopt;
    }
    const Date start{status->second.startTime.value_or(0)};
    if (const auto read = recognitions.find(pid); read != recognitions.end() && read->second.start == start) {
        return read->second.agent;
    }
    // A program is set when it starts; read again once, in case it was replaced right after (a
    // launcher that execs the agent's native program), and then no more.
    const auto known = recognitions_.find(pid);
    const Recognition *before =
        known != recognitions_.end() && known->second.start == start ? &known->second : nullptr;
    if (before != nullptr && before->settled) {
        return recognitions.insert_or_assign(pid, *before).first->second.agent;
    }
    Recognition read{start, std::nullopt, before != nullptr};
    if (const auto &executable = executableOf(pid)) {
        read.agent = AgentCatalog::agent(lastPathComponent(*executable), [&] { return argumentsOf(pid); });
    }
    return recognitions.insert_or_assign(pid, read).first->second.agent;
}

std::map<ProcessActivity::ProcessID, ProcessActivity::State>
ProcessActivity::update(const std::vector<ProcessID> &pids, Date now) {
    std::map<ProcessID, State> states;
    Commands commands;
    Recognitions recognitions;
    reads_.clear();
    Snapshot processes;
    auto trees = treesFromChildren(pids, processes);
    if (!trees) {
        processes = snapshot();
        const ChildMap children = childMap(processes);
        trees.emplace();
        for (const auto pid : pids) {
            trees->push_back(descendants(pid, children));
        }
    }

    for (std::size_t i = 0; i < pids.size(); ++i) {
        const ProcessID pid = pids[i];
        const auto &tree = (*trees)[i];
        // The agent's own processes (the one scanned, and any process under it that the catalogue
        // recognises as the same agent, such as a loader's native program) apart from the commands
        // it runs.
        const std::optional<AgentKind> agent = recognise(pid, processes, recognitions);
        double cpuSeconds = 0;
        double commandSeconds = 0;
        const auto add = [&](ProcessID member, bool own) {
            if (const auto it = processes.statuses.find(member); it != processes.statuses.end()) {
                cpuSeconds += it->second.cpuSeconds;
                if (!own) {
                    commandSeconds += it->second.cpuSeconds;
                }
            }
        };
        add(pid, true);
        for (const ProcessID member : tree) {
            const std::optional<AgentKind> recognised = recognise(member, processes, recognitions);
            add(member, agent && recognised == agent);
        }

        double cpuPercent = 0;
        double commandsCPUPercent = 0;
        if (const auto last = lastCPU_.find(pid); last != lastCPU_.end()) {
            const TimeInterval elapsed = now - last->second.at;
            if (elapsed > minimumSampleInterval) {
                // A tree whose children ended can sum to less than before.
                cpuPercent = std::max(cpuSeconds - last->second.seconds, 0.0) / elapsed * 100;
                commandsCPUPercent =
                    std::max(commandSeconds - last->second.commandSeconds, 0.0) / elapsed * 100;
            }
        }
        lastCPU_[pid] = Sample{cpuSeconds, commandSeconds, now};

        auto [text, start] = newestCommand(tree, processes, commands);
        if (cpuPercent >= threshold) {
            lastActive_[pid] = now;
        }
        if (commandsCPUPercent >= threshold) {
            commandsLastActive_[pid] = now;
        }
        const auto lastOf = [pid](const std::unordered_map<ProcessID, Date> &map) -> std::optional<Date> {
            const auto it = map.find(pid);
            return it != map.end() ? std::optional<Date>(it->second) : std::nullopt;
        };
        const std::optional<Date> lastActive = lastOf(lastActive_);
        const std::optional<Date> commandsLastActive = lastOf(commandsLastActive_);
        const bool working = isWorking(lastActive, now, grace);
        State state{working, lastActive, working ? text : std::nullopt, cpuPercent, start};
        state.newestCommand = std::move(text);
        state.commandsWorking = isWorking(commandsLastActive, now, grace);
        state.commandsLastActive = commandsLastActive;
        state.commandsCPUPercent = commandsCPUPercent;
        states[pid] = std::move(state);
    }

    const auto given = [&](ProcessID pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); };
    // Only the commands of these trees stay remembered.
    commands_ = std::move(commands);
    recognitions_ = std::move(recognitions);
    // Made anew rather than emptied: a tree of hundreds would leave its storage behind.
    decltype(reads_)().swap(reads_);
    // The files kept open for the trees' processes serve the next update; those of processes that
    // left the trees are let go.
    table_.releaseUnread();
    std::erase_if(lastCPU_, [&](const auto &entry) { return !given(entry.first); });
    std::erase_if(lastActive_, [&](const auto &entry) { return !given(entry.first); });
    std::erase_if(commandsLastActive_, [&](const auto &entry) { return !given(entry.first); });
    return states;
}

std::vector<AgentSession> ProcessActivity::sessions(const std::vector<AgentProcess> &processes,
                                                    const std::map<ProcessID, State> &states,
                                                    const std::vector<AgentSession> &hooked, Date now,
                                                    const Evidence &evidence) {
    // The process each hooked session's events came from: a session is tied to it, one that named
    // none is tied to nothing, and one whose process is not among the scanned speaks for none. An
    // agent's events speak only for a process of that agent (not, say, for the agent it runs under).
    struct Tie {
        const AgentSession *session;
        bool named;
        std::optional<ProcessID> pid;
    };
    std::vector<Tie> ties;
    ties.reserve(hooked.size());
    for (const AgentSession &session : hooked) {
        const auto entry = evidence.sessionProcesses.find(session.id());
        const bool named = entry != evidence.sessionProcesses.end();
        ties.push_back({&session, named, named ? entry->second : std::nullopt});
    }
    const auto tiedTo = [](const Tie &tie, const AgentProcess &process) {
        return tie.pid == process.pid && tie.session->agent == process.agent;
    };
    const auto claimed = [&](const AgentProcess &process) {
        return std::any_of(ties.begin(), ties.end(), [&](const Tie &tie) { return tiedTo(tie, process); });
    };
    const auto sameAgentAndFolder = [](const AgentSession &session, const AgentProcess &process) {
        return session.agent == process.agent && sameFolder(session.cwd, process.cwd);
    };
    // A session whose events named no process (a sandboxed agent's) came from some process of its
    // agent and folder that had loaded its hooks, and not from one whose own events name it. Only
    // where that leaves a single process is it known which one finished.
    const auto soleSender = [&](const AgentSession &session, const AgentProcess &candidate) {
        const auto couldHaveSent = [&](const AgentProcess &process) {
            return sameAgentAndFolder(session, process) && evidence.hooksLoaded.contains(process.pid) &&
                   !claimed(process);
        };
        return couldHaveSent(candidate) &&
               std::none_of(processes.begin(), processes.end(), [&](const AgentProcess &other) {
                   return other.pid != candidate.pid && couldHaveSent(other);
               });
    };

    std::vector<AgentSession> sessions;
    for (const auto &process : processes) {
        const auto state = states.find(process.pid);
        if (state == states.end()) {
            continue;
        }
        // An unfinished session covers the process its events came from, and no other: another
        // process of its agent and folder may be one whose hooks cannot report, and once the
        // session is given up on (waited too long for the user) that one's turn would count for
        // nothing. One whose events named no process covers only the one that could have sent them.
        const bool covered = std::any_of(ties.begin(), ties.end(), [&](const Tie &tie) {
            return tie.session->state != AgentState::done && sameAgentAndFolder(*tie.session, process) &&
                   (tie.named ? tiedTo(tie, process) : soleSender(*tie.session, process));
        });
        if (covered) {
            continue;
        }
        // An agent whose hooks said its turn ended waits for the user, however much its interface
        // repaints meanwhile; what it still runs (a build, a test run, a background shell) counts.
        // Only its own hooks can say so: another process of the same agent and folder may be one
        // whose hooks cannot report (opened before they were connected, reading another
        // configuration folder), and its turn is work like any other. A process that has another
        // session going (a new one begun in another folder) has not finished. Once its hooks are
        // off, its next turn would go unreported, so its CPU counts again.
        const bool ownWorkGoesOn = std::any_of(ties.begin(), ties.end(), [&](const Tie &tie) {
            return tie.session->state != AgentState::done && tiedTo(tie, process);
        });
        const bool spokenFor = !ownWorkGoesOn && std::any_of(ties.begin(), ties.end(), [&](const Tie &tie) {
            if (tie.session->state != AgentState::done) {
                return false;
            }
            return tie.named ? tiedTo(tie, process) : soleSender(*tie.session, process);
        });
        const bool finished =
            !evidence.silenced.contains(process.pid) && (evidence.quiet.contains(process.pid) || spokenFor);
        const bool busy = finished ? state->second.commandsWorking : state->second.working;
        if (!busy) {
            continue;
        }
        const std::optional<Date> lastActive =
            finished ? state->second.commandsLastActive : state->second.lastActive;
        const std::optional<std::string> detail =
            finished ? state->second.newestCommand : state->second.detail;
        const Date since = lastActive.value_or(now);
        AgentSession session;
        session.agent = process.agent;
        session.sessionID = "activity:" + std::to_string(process.pid);
        session.state = AgentState::working;
        session.stateSince = since;
        session.startedAt = since;
        session.lastActivity = since;
        session.cwd = process.cwd;
        session.activitySummary = detail.value_or("Working (seen from activity)");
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

std::set<ProcessActivity::ProcessID>
ProcessActivity::reportingThroughHooks(const std::vector<AgentProcess> &processes,
                                       const std::map<AgentKind, Date> &connectedAt) const {
    std::set<ProcessID> reporting;
    for (const AgentProcess &process : processes) {
        const auto connected = connectedAt.find(process.agent);
        if (connected == connectedAt.end()) {
            continue;
        }
        // An agent reads its hooks when it starts: one that was already running goes on without
        // them, and only its CPU tells that it works. The start the scan read is that of the very
        // process found; the identifier may have gone to another since.
        const std::optional<Date> start = startTime(process);
        if (start && *start >= connected->second - startTimeRounding) {
            reporting.insert(process.pid);
        }
    }
    return reporting;
}

std::optional<std::string> ProcessActivity::answeringCommand(const AgentSession &session,
                                                             const std::vector<AgentProcess> &processes,
                                                             const std::map<ProcessID, State> &states) {
    if (session.state != AgentState::waitingOnUser) {
        return std::nullopt;
    }
    std::optional<std::string> answer;
    std::optional<Date> newest;
    for (const auto &process : processes) {
        if (process.agent != session.agent || !sameFolder(process.cwd, session.cwd)) {
            continue;
        }
        const auto state = states.find(process.pid);
        if (state == states.end() || !state->second.newestCommandStart || !state->second.newestCommand) {
            continue;
        }
        const Date start = *state->second.newestCommandStart;
        if (start > session.stateSince - startTimeRounding && (!newest || start > *newest)) {
            answer = state->second.newestCommand;
            newest = start;
        }
    }
    return answer;
}

} // namespace pelimor
