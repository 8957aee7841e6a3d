#pragma once
// Weighing, away from the main thread, what each scanned agent process's own configuration says of
// its hooks: whether they are turned off or gone (its CPU counts then, whatever they reported), and,
// for an agent that sends nothing until its first prompt, whether they are in force and will say
// when it works.
//
// The settings files it reads belong to the user or to a cloned project and may be of any size, so
// the controller never reads them itself: at each process scan it hands over a snapshot of plain
// values, and the findings come back to the main thread once the files were looked at. Files are
// read only when they changed (see `SettingsFileFacts`), so a scan that changes nothing reads
// nothing. One weighing runs at a time; a scan while one runs waits for it instead of piling up.
//
// A file on a network file system whose server went away may never answer a read, nor even a look.
// The weighing then never returns: its owner gives it up (`giveUp`), and the files it was waiting on
// are named in the system log and remembered as not answering. The next weighing runs on a fresh
// worker with fresh facts and reads none of them: a process whose weighing needs one counts by its
// CPU, as one whose hooks are off, until the file answers the read left waiting on it. The weighing
// given up owns all it touches, so neither its owner nor the program waits for it to end.

#include "PelimorApp/BackgroundWork.h"
#include "PelimorCore/AgentProcess.h"
#include "PelimorCore/SettingsFileFacts.h"
#include "PelimorCore/util/Date.h"
#include "platform/proc/ProcessTable.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelimor {

class HookEvidence {
public:
    using ProcessID = platform::ProcessID;

    /// What the weighing needs of the controller, copied at the scan.
    struct Snapshot {
        struct Process {
            AgentProcess process;
            /// The variables of its environment that tell where it reads its configuration from
            /// (see `AgentHookReach::configFolder`), those it has.
            std::map<std::string, std::string, std::less<>> environment;
        };
        std::vector<Process> processes;
        /// The hook tool written into the hooks; none when there is none to write.
        std::optional<std::string> hookTool;
        /// The home folder holding the agents' files.
        std::filesystem::path home;
        /// When the controller last wrote each agent's hooks.
        std::map<AgentKind, Date> hooksWrittenAt;
        /// The agents whose hooks an earlier scan saw in their folder.
        std::set<AgentKind> hooksSeenInstalled;
        /// The agents whose hooks run a hook tool that is no longer there.
        std::set<AgentKind> toolMissing;
        /// Claude Code's managed settings.
        std::filesystem::path claudeManagedSettings;
    };

    /// What the weighing found, for the main thread to conclude from.
    struct Findings {
        /// The processes weighed, as the scan found them.
        std::vector<AgentProcess> weighed;
        /// Those whose hooks are turned off or gone: only their CPU tells that they work.
        std::set<ProcessID> silenced;
        /// Agents that send nothing until prompted, whose hooks may report: they report once their
        /// process started after `inForceSince` of its agent.
        std::vector<AgentProcess> unprompted;
        /// Their agents whose hooks are in force, with when the hooks were written. Codex applies an
        /// approval only to processes that start after it, so that date alone is not when they came
        /// into force: see `approvals`.
        std::map<AgentKind, Date> inForceSince;
        /// The configuration file that approves the hooks as written now, for each agent of
        /// `inForceSince`, and its modification time looked at once the approval was read: no
        /// earlier than the approval was written. None when the file could not be looked at then.
        struct Approval {
            std::filesystem::path config;
            std::optional<Date> modifiedAt;
        };
        std::map<AgentKind, Approval> approvals;
        /// Processes not silenced that read the folder the hooks are in, with the hooks there and
        /// their tool too: they loaded them if they started after the hooks were written.
        std::vector<AgentProcess> hooksThere;
        /// Agents whose hooks this scan saw in their folder.
        std::set<AgentKind> seenInstalled;
    };

    /// Weighs `snapshot`, reading through `facts`. Runs on any thread; touches nothing else.
    static Findings weigh(const Snapshot &snapshot, SettingsFileFacts &facts);

    /// A worker to weigh on: a fresh one after a weighing was given up.
    using NewWorker = std::function<std::shared_ptr<BackgroundWork>()>;

    /// Weighs on the workers `newWorker` gives; `files` is how the settings files are looked at and
    /// read.
    HookEvidence(NewWorker newWorker, SettingsFileFacts::Files files);
    ~HookEvidence();
    HookEvidence(const HookEvidence &) = delete;
    HookEvidence &operator=(const HookEvidence &) = delete;

    /// Weighs `snapshot` away from the main thread; `done` gets the findings on the main thread,
    /// nothing when the weighing failed. Main thread; only while nothing is `pending()`.
    void weigh(Snapshot snapshot, std::function<void(Findings)> done);

    /// A weighing was handed over and its findings have not come back yet.
    bool pending() const;

    /// Gives up the weighing under way, which has not come back in far longer than any read takes:
    /// its findings are dropped, the files it is waiting on are not read again until they answer,
    /// and the next weighing runs on a fresh worker. Main thread.
    void giveUp();

private:
    /// What is not weighed, as it needs a file that did not answer.
    struct Unanswered {
        std::set<ProcessID> processes;
        std::set<AgentKind> agents;
    };
    struct Watch;
    struct Unanswering;
    struct Shared;

    /// Weighs all but `unanswered`, `asking` and `askingFor` telling for which process or agent a file is
    /// being read.
    static Findings weigh(const Snapshot &snapshot, SettingsFileFacts &facts, const Unanswered &unanswered,
                          std::optional<ProcessID> &asking, std::optional<AgentKind> &askingFor);
    /// A fresh worker and fresh facts reading through `files_`.
    void renew();

    NewWorker newWorker_;
    SettingsFileFacts::Files files_;
    /// The files that did not answer, shared with every weighing's reads.
    std::shared_ptr<Unanswering> unanswering_;
    std::shared_ptr<BackgroundWork> work_;
    /// What the jobs use, which outlives this object while a job holds it.
    std::shared_ptr<Shared> shared_;
};

} // namespace pelimor
