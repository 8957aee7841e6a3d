#pragma once
// CPU sampling of agent process trees. Hook events are not the only sign that an agent works:
// agents without hooks, agents whose hooks are not connected and long tool runs that send no events
// all show up as CPU use of the agent's process and its descendants. A tree that used at least
// `threshold` percent of one core within the last `grace` seconds is busy, and the newest command
// running under it names what it does.
//
// An agent's own program is told apart from the commands it runs: an interactive agent whose turn
// has ended keeps repainting its interface while it waits, enough CPU to pass for work. Once its
// hooks have said the turn ended, only the commands under it (the descendants the catalogue does not
// recognise as that agent) can make it busy. The same holds before its first turn: an agent opened
// and not yet prompted, whose hooks are connected, will say when it starts working.

#include "PelimorCore/AgentProcess.h"
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/util/Date.h"
#include "platform/proc/ProcessTable.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelimor {

class ProcessActivity {
public:
    using ProcessID = platform::ProcessID;
    using ChildMap = std::unordered_map<ProcessID, std::vector<ProcessID>>;

    struct State {
        /// The tree was busy within `grace`.
        bool working = false;
        /// The last busy sample.
        std::optional<Date> lastActive;
        /// What the newest command in the tree does ("Running …"); only while working.
        std::optional<std::string> detail;
        /// CPU use of the tree since the previous sample, in percent of one core.
        double cpuPercent = 0;
        /// Start of the newest describable command in the tree, working or not.
        std::optional<Date> newestCommandStart;
        /// What that command does ("Running …"), working or not.
        std::optional<std::string> newestCommand;
        /// The commands in the tree, without the processes that are the agent itself, were busy
        /// within `grace`.
        bool commandsWorking = false;
        /// Their last busy sample.
        std::optional<Date> commandsLastActive;
        /// Their CPU use since the previous sample, in percent of one core.
        double commandsCPUPercent = 0;

        bool operator==(const State &) const = default;
    };

    explicit ProcessActivity(const platform::ProcessTable &table);
    ProcessActivity(const ProcessActivity &) = delete;
    ProcessActivity &operator=(const ProcessActivity &) = delete;

    /// A sample at or above this CPU percent marks the tree busy.
    double threshold = 3.0;
    /// A tree counts as working for this long after its last busy sample.
    TimeInterval grace = 120;

    /// Samples the trees of `pids` (the agent processes of the current scan); one state per given
    /// identifier. The samples of identifiers not given are forgotten.
    ///
    /// Each tree is found from the kernel's children lists, so only the processes in the trees are
    /// read. A table without such lists is read whole, every process's parent, as `childMap()`
    /// does; both give the same trees in the same order.
    std::map<ProcessID, State> update(const std::vector<ProcessID> &pids, Date now);

    /// What tells, beyond its CPU, that an agent process waits rather than works: the word of its
    /// own hooks, never another process's.
    struct Evidence {
        /// Processes whose own hooks said, in their latest event, that the turn or the session
        /// ended, or that report through hooks and have not begun a turn.
        std::set<ProcessID> quiet;
        /// Processes whose hooks can no longer say when they work, whatever they said before.
        std::set<ProcessID> silenced;
        /// By session key (`AgentSession::id()`): the scanned process a hooked session's events came
        /// from, none when that process is not among the scanned or cannot be told. A session
        /// without an entry named no process: an agent in a sandbox of its own, an older hook tool.
        std::map<std::string, std::optional<ProcessID>, std::less<>> sessionProcesses;
        /// Processes that could have sent a session's events that named no process: their agent's
        /// hooks are in force in the folder they read, and they started after the hooks were written.
        std::set<ProcessID> hooksLoaded;
    };

    /// Working sessions for busy agent processes that no unfinished hooked session of the same
    /// agent and working folder covers. Such a session covers only the process its events came
    /// from; one whose events named no process, only the one that could have sent them (as below).
    ///
    /// A process that waits is busy only through the commands it runs, unless it is one of
    /// `silenced`. It waits on its own word: it is one of `quiet`, or a done session's events came
    /// from it and no unfinished session's did. A done session whose events named no process speaks
    /// for a process of its agent and folder only when that process is the one that could have sent
    /// them: the only one of that agent and folder among `hooksLoaded` that no session's events
    /// came from.
    static std::vector<AgentSession> sessions(const std::vector<AgentProcess> &processes,
                                              const std::map<ProcessID, State> &states,
                                              const std::vector<AgentSession> &hooked, Date now,
                                              const Evidence &evidence = {});

    /// Those of `processes` whose work their hooks report: their agent's hooks were connected at the
    /// date `connectedAt` holds for it, and the process started no earlier, so it loaded them. One
    /// whose start cannot be read is left out; it counts by its CPU, as an agent without hooks.
    std::set<ProcessID> reportingThroughHooks(const std::vector<AgentProcess> &processes,
                                              const std::map<AgentKind, Date> &connectedAt) const;

    /// For a session that waits on the user: the newest command that a process of the same agent
    /// and folder started after the question was asked, which tells that the question was answered
    /// (an agent asks before it runs a command, not while); none otherwise.
    static std::optional<std::string> answeringCommand(const AgentSession &session,
                                                       const std::vector<AgentProcess> &processes,
                                                       const std::map<ProcessID, State> &states);

    /// Whether a working or stalled hooked session should count as still active: a process of the
    /// same agent and folder is busy, or started its newest command no earlier than 5 s before the
    /// session's last activity.
    static bool keepsWorking(const AgentSession &session, const std::vector<AgentProcess> &processes,
                             const std::map<ProcessID, State> &states);

    /// True when `lastActive` is present and less than `grace` before `now`.
    static bool isWorking(std::optional<Date> lastActive, Date now, TimeInterval grace);

    std::optional<Date> startTime(ProcessID pid) const;
    /// The start the scan read of `process`, else the table's now: the identifier may have gone to
    /// another process since the scan.
    std::optional<Date> startTime(const AgentProcess &process) const {
        return process.started ? process.started : startTime(process.pid);
    }

    /// "Running …" for a command worth naming; none for shells, interpreters running other scripts,
    /// this system's own hook tool and background tools.
    static std::optional<std::string> describe(std::string_view executable,
                                               const std::vector<std::string> &arguments);

    /// The text and start of the newest describable command in `tree`, in tree order on equal starts.
    std::pair<std::optional<std::string>, std::optional<Date>>
    newestCommand(const std::vector<ProcessID> &tree) const;

    /// Every readable process under its parent, in the table's order.
    ChildMap childMap() const;

    /// The descendants of `pid`, depth first in visiting order, at most `maximumDescendants`. Each
    /// process's children are visited from the highest identifier down.
    static std::vector<ProcessID> descendants(ProcessID pid, const ChildMap &children);
    /// The descendants of `pid` as `update` finds them in the table.
    std::vector<ProcessID> descendants(ProcessID pid) const;

    static constexpr std::size_t maximumDescendants = 400;

    /// How many records the samples and the commands read keep, over all their tables: only the
    /// agents of the last update and the processes of their trees have any.
    std::size_t remembered() const {
        return lastCPU_.size() + lastActive_.size() + commandsLastActive_.size() + commands_.size() +
               recognitions_.size() + reads_.size();
    }

private:
    // The status lines read for one update (every process's, or only those of the trees), shared by
    // the trees, the CPU sums and the start times.
    struct Snapshot {
        std::vector<ProcessID> order;
        std::unordered_map<ProcessID, platform::ProcessStatus> statuses;
    };
    Snapshot snapshot() const;
    static ChildMap childMap(const Snapshot &snapshot);
    /// The trees of `pids` through the children lists, reading the statuses into `processes`; none
    /// when the table keeps no such lists.
    std::optional<std::vector<std::vector<ProcessID>>> treesFromChildren(const std::vector<ProcessID> &pids,
                                                                         Snapshot &processes) const;
    std::vector<ProcessID> childrenOf(ProcessID pid, const platform::ProcessStatus &status) const;

    // What a describable process in a tree runs, as read in the last update.
    struct Command {
        Date start;
        std::string executable;
        std::optional<std::string> text;
        /// Read at two updates in a row; not read again while the process runs.
        bool settled = false;
    };
    using Commands = std::unordered_map<ProcessID, Command>;
    /// As the public one, with the start times of `processes`, reading a process's executable and
    /// arguments only in its first two updates (see `commands_`); what it read goes into `commands`.
    std::pair<std::optional<std::string>, std::optional<Date>>
    newestCommand(const std::vector<ProcessID> &tree, const Snapshot &processes, Commands &commands);

    // Which agent a process in a tree is, read like its command: twice, then settled.
    struct Recognition {
        Date start;
        std::optional<AgentKind> agent;
        bool settled = false;
    };
    using Recognitions = std::unordered_map<ProcessID, Recognition>;
    /// The agent the catalogue recognises process `pid` as; none for anything else, or when it
    /// cannot be read. What it read goes into `recognitions`.
    std::optional<AgentKind> recognise(ProcessID pid, const Snapshot &processes, Recognitions &recognitions);

    // What one update read of a process's program and arguments, so that telling the agent's own
    // processes apart and naming the newest command read each at most once.
    struct Read {
        std::optional<std::optional<std::string>> executable;
        std::optional<std::vector<std::string>> arguments;
    };
    const std::optional<std::string> &executableOf(ProcessID pid);
    const std::vector<std::string> &argumentsOf(ProcessID pid);

    struct Sample {
        double seconds = 0;
        double commandSeconds = 0;
        Date at;
    };
    const platform::ProcessTable &table_;
    std::unordered_map<ProcessID, Sample> lastCPU_;
    std::unordered_map<ProcessID, Date> lastActive_;
    std::unordered_map<ProcessID, Date> commandsLastActive_;
    Commands commands_;
    Recognitions recognitions_;
    std::unordered_map<ProcessID, Read> reads_;
};

} // namespace pelimor
