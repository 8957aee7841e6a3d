#pragma once
// CPU sampling of agent process trees. Hook events are not the only sign that an agent works:
// agents without hooks, agents whose hooks are not connected and long tool runs that send no events
// all show up as CPU use of the agent's process and its descendants. A tree that used at least
// `threshold` percent of one core within the last `grace` seconds is busy, and the newest command
// running under it names what it does.

#include "PelimorCore/AgentProcess.h"
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/util/Date.h"
#include "platform/proc/ProcessTable.h"

#include <map>
#include <optional>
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

    /// Working sessions for busy agent processes that no unfinished hooked session of the same
    /// agent and working folder covers.
    static std::vector<AgentSession> sessions(const std::vector<AgentProcess> &processes,
                                              const std::map<ProcessID, State> &states,
                                              const std::vector<AgentSession> &hooked, Date now);

    /// Whether a working or stalled hooked session should count as still active: a process of the
    /// same agent and folder is busy, or started its newest command no earlier than 5 s before the
    /// session's last activity.
    static bool keepsWorking(const AgentSession &session, const std::vector<AgentProcess> &processes,
                             const std::map<ProcessID, State> &states);

    /// True when `lastActive` is present and less than `grace` before `now`.
    static bool isWorking(std::optional<Date> lastActive, Date now, TimeInterval grace);

    std::optional<Date> startTime(ProcessID pid) const;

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

    struct Sample {
        double seconds = 0;
        Date at;
    };
    const platform::ProcessTable &table_;
    std::unordered_map<ProcessID, Sample> lastCPU_;
    std::unordered_map<ProcessID, Date> lastActive_;
    Commands commands_;
};

} // namespace pelimor
