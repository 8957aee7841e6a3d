#pragma once
// Finds the running agent processes: walks the process table, keeps what the agent catalogue
// recognises, and gives each its working folder and the application that hosts it.

#include "PelimorCore/AgentProcess.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/proc/ProcessTable.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelimor {

class ProcessScanner {
public:
    /// `applications` are the installed desktop applications that can host an agent (read once by
    /// the caller; an application installed later is named by its executable until the next start).
    explicit ProcessScanner(const platform::ProcessTable &table,
                            std::vector<platform::DesktopApplication> applications = {});

    /// The recognised agent processes in the table's order, each only when its direct parent is not
    /// itself one (an agent that runs another copy of itself as a tool is one agent). An agent that
    /// ended but waits for its parent to collect it (a zombie) is not listed: each agent's status is
    /// read at every scan to tell.
    ///
    /// A process's files are read once in its lifetime, not at every scan: a busy machine runs
    /// thousands of processes, and reading each one's executable on every scan would cost more than
    /// all the rest. A process is known by its identifier and its start time. The listing's instance
    /// stands in for the start time while it stays the same; when it changes the start time is read,
    /// so a new process under a reused identifier is judged afresh and a process whose listing entry
    /// was merely made anew keeps its verdict. Where the table tells the time since boot, a process
    /// that started before the scan that first listed it is the one that scan saw, so its start
    /// time need not be read before then.
    ///
    /// A process can replace its program (exec) without showing in the listing. Most do so right
    /// after they start (a shell between fork and exec, a wrapper script), so a new process's
    /// executable is read once more at the next scan, and then no more. An agent's working folder
    /// and host are read when it is first found; its parent is read again only when the process
    /// that was its parent has left the listing.
    ///
    /// Where the table tells where the handing out of identifiers stands, most scans list only the
    /// identifiers handed out since the scan before the last one (every new process holds one of
    /// them; two scans' worth, so a process listed late at one scan is looked at again at the next)
    /// and look up the known agents, their parents and the processes not yet read twice directly.
    /// The whole table is listed at the first scans, every `wholeListingEvery` scans (which also
    /// forgets the processes that ended), whenever so many processes started that the
    /// identifiers may have come round whole, and whenever so many ended that what is kept about
    /// them is worth letting go. A whole listing that lets go of many records makes the scan's
    /// table anew at its new size and gives the freed memory back to the system.
    std::vector<AgentProcess> agentProcesses();

    /// How often the whole table is listed where a part would do.
    static constexpr int wholeListingEvery = 16;
    /// Started processes (and threads) between two scans beyond which the whole table is listed.
    static constexpr std::uint64_t partListingLimit = 8192;
    /// Processes still to be read a second time beyond which the whole table is listed.
    static constexpr std::size_t directLookupLimit = 64;
    /// Processes and threads fewer than at the busiest scan since the last whole listing, beyond
    /// which the whole table is listed.
    static constexpr std::uint64_t endedListingLimit = 1024;
    /// Records let go at one whole listing beyond which the table is made anew and freed memory is
    /// given back.
    static constexpr std::size_t releaseLimit = 1024;

    /// How many processes the scan keeps a record of, and how many places its table holds for them.
    std::size_t remembered() const { return verdicts_.size(); }
    std::size_t rememberedCapacity() const { return verdicts_.bucket_count(); }

    /// Argument 0 first; empty when unreadable.
    std::vector<std::string> arguments(platform::ProcessID pid) const;
    std::optional<std::string> currentDirectory(platform::ProcessID pid) const;
    /// The host application of a process: its ancestors' executables, nearest first, judged by the
    /// rule below.
    std::optional<std::string> hostApp(platform::ProcessID pid) const;

    /// The host among an agent's ancestors (`ancestorExecutables`, the parent first; none where an
    /// executable could not be read): the nearest desktop application, that is an ancestor whose
    /// executable's name is the program of one of `applications` or a known terminal or editor.
    /// It is named by that application's entry when one matches, else by its executable's name.
    /// Shells, interpreters and launchers never match an entry: their name says nothing of the
    /// application that started them.
    static std::optional<std::string>
    hostApp(const std::vector<std::optional<std::string>> &ancestorExecutables,
            const std::vector<platform::DesktopApplication> &applications);

    /// How many ancestors are looked at, the parent included.
    static constexpr int maximumAncestors = 12;

private:
    /// What an agent's files said when it was first found.
    struct AgentLinks {
        std::optional<std::string> cwd;
        /// None when the parent could not be read.
        std::optional<platform::ProcessID> parent;
        /// The parent's instance in the listing when it was read; a different one (or none) means
        /// the parent ended and the process was handed to another.
        std::uint64_t parentInstance = 0;
        std::optional<std::string> hostApp;
    };
    struct Verdict {
        std::uint64_t instance = 0;
        /// Read at the process's second scan, or when its instance changed; not needed where
        /// `firstListed` is known.
        std::optional<double> startTime;
        /// The table's ticks since boot just before the listing that first showed the process.
        std::optional<std::uint64_t> firstListed;
        /// None when it could not be read; such a process is passed over until it is read again.
        std::optional<std::string> executable;
        std::optional<AgentKind> agent;
        /// Read at two scans in a row; until then it is read at every scan.
        bool settled = false;
        std::optional<AgentLinks> links;
        /// The scan that last saw the process.
        unsigned seen = 0;
    };
    /// Brings the verdict of a listed process up to date.
    void consider(const platform::ListedProcess &entry, std::optional<std::uint64_t> listedAt);
    /// Keeps `agents_` and `unsettled_` in step with a verdict.
    void noteKinds(platform::ProcessID pid, const Verdict &verdict);
    void forget(platform::ProcessID pid);
    /// The parts of the identifiers to list, or none when the whole table is to be listed.
    std::optional<std::vector<std::pair<platform::ProcessID, platform::ProcessID>>>
    partsToList(const std::optional<platform::ProcessIDCounter> &counter) const;
    Verdict judge(platform::ProcessID pid, std::uint64_t instance, const Verdict *before) const;
    /// Whether `status` is of the process `known` was made for.
    static bool sameProcess(const Verdict &known, const platform::ProcessStatus &status);
    /// The host among the ancestors from `parent` up; none without a parent.
    std::optional<std::string> hostAppFrom(std::optional<platform::ProcessID> parent) const;

    const platform::ProcessTable &table_;
    std::vector<platform::DesktopApplication> applications_;
    std::unordered_map<platform::ProcessID, Verdict> verdicts_;
    /// The identifiers of the agents, and of the processes not yet read at two scans, among them.
    std::set<platform::ProcessID> agents_, unsettled_;
    unsigned scan_ = 0;
    /// The counters read at the last scan and at the one before it.
    std::optional<platform::ProcessIDCounter> lastCounter_, counterBefore_;
    int scansSinceWhole_ = 0;
    /// The most processes and threads the counter showed since the last whole listing.
    std::uint64_t peakTasks_ = 0;
};

} // namespace pelimor
