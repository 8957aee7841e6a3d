// Which agent processes may wait like a finished agent, on evidence about each process: the events
// it delivered, and the configuration it reads itself (the folder its environment names). Looked at
// on every process scan, so hooks turned off or removed count from the scan after they were.
//
// A process waits once an event of its own showed its hooks at work (the intake's quiet processes,
// or a done session whose events came from it); a done session whose events named no process speaks
// only for the one process of its agent and folder that had loaded the hooks. Codex sends nothing before its
// first prompt, so one opened and not yet prompted waits only when its hooks are written, approved and not
// turned off in the folder it reads, and it started after they were written and after the approval appeared
// there. Any process whose configuration now turns the hooks off, or from whose folder the hooks Pelimor
// wrote are gone, counts by its CPU. A process is its identifier and its start: what was concluded of one
// never passes to a later process under the same identifier.
//
// The configuration is read away from the main thread (see `HookEvidence`): the files are the
// user's and the projects', of any size. The scan takes a snapshot, and the findings become the
// conclusions when they come back; meanwhile those of the scan before hold for the processes they
// are about, and a process that none are about counts by its CPU. Conclusions are about the files
// as they were: two scans after their own they count for nothing, and a weighing not back by then
// (a file on a network file system whose server went away) is given up.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/AgentHookReach.h"

#include <QPointer>

#include <algorithm>

namespace pelimor {

namespace {

/// How long conclusions hold, counted from the scan they were drawn from: a scan comes every 8 to
/// 10 s, so the conclusions a weighing under way at the next scan is to renew hold through it, and
/// not through the one after.
constexpr TimeInterval evidenceLifetime = 25;

/// How long a weighing may take before it is given up: into the second scan after it was handed
/// over, while a real one takes milliseconds.
constexpr TimeInterval evidencePatience = 15;

} // namespace

void AppModel::weighHookEvidence() {
    const Date at = now();
    // Conclusions drawn from files as they were long ago are no evidence of what they say now.
    if (at - evidenceTakenAt_ > evidenceLifetime) {
        weighedProcesses_.clear();
    }
    // Conclusions hold only for the processes they are about: one gone loses them, and one not yet
    // weighed (or that changed since: another process under a reused identifier) has none, so only
    // its CPU counts, whatever its hooks said.
    std::set<platform::ProcessID> current;
    std::set<platform::ProcessID> unweighed;
    for (const AgentProcess &process : processes_) {
        current.insert(process.pid);
        if (const auto weighed = weighedProcesses_.find(process.pid);
            weighed == weighedProcesses_.end() || weighed->second != process) {
            unweighed.insert(process.pid);
        }
    }
    const auto keepCurrent = [&](std::set<platform::ProcessID> &set) {
        std::erase_if(
            set, [&](platform::ProcessID pid) { return !current.contains(pid) || unweighed.contains(pid); });
    };
    keepCurrent(reportingThroughHooks_);
    keepCurrent(hooksLoaded_);
    keepCurrent(silencedHooks_);
    silencedHooks_.insert(unweighed.begin(), unweighed.end());

    if (hookEvidence_.pending() && at - evidenceAskedAt_ >= evidencePatience) {
        hookEvidence_.giveUp();
    }
    if (hookEvidence_.pending()) {
        evidenceWanted_ = true;
        return;
    }
    evidenceWanted_ = false;
    if (processes_.empty()) {
        weighedProcesses_.clear();
        return; // nothing to weigh, and no thread to start for it
    }
    HookEvidence::Snapshot snapshot;
    snapshot.hookTool = hookCLIPath();
    snapshot.home = services_.home;
    snapshot.hooksWrittenAt = hooksWrittenAt_;
    snapshot.hooksSeenInstalled = hooksSeenInstalled_;
    for (const AgentHookRow &row : hookRows_) {
        if (row.toolMissing) {
            snapshot.toolMissing.insert(row.agent);
        }
    }
    snapshot.claudeManagedSettings = services_.claudeManagedSettings;
    // Where each process reads its configuration from is in its own environment, read here: the
    // process table is the main thread's.
    for (const AgentProcess &process : processes_) {
        HookEvidence::Snapshot::Process entry{process, {}};
        for (const std::string_view name :
             {AgentHookReach::folderVariable(process.agent), std::string_view("HOME")}) {
            if (name.empty()) {
                continue;
            }
            if (auto value = services_.processes->environmentVariable(process.pid, name)) {
                entry.environment.emplace(std::string(name), std::move(*value));
            }
        }
        snapshot.processes.push_back(std::move(entry));
    }
    evidenceAskedAt_ = at;
    hookEvidence_.weigh(std::move(snapshot),
                        [weak = QPointer<AppModel>(this), at](HookEvidence::Findings findings) {
                            if (weak) {
                                weak->concludeHookEvidence(std::move(findings), at);
                            }
                        });
}

void AppModel::concludeHookEvidence(HookEvidence::Findings findings, Date takenAt) {
    evidenceTakenAt_ = takenAt;
    hooksSeenInstalled_.insert(findings.seenInstalled.begin(), findings.seenInstalled.end());
    silencedHooks_ = std::move(findings.silenced);
    // Codex applies an approval only to the processes that start after it appeared in the
    // configuration they read: one opened before, which declined the review, runs none of the hooks
    // to its end. When the approval was written is known only as no later than the file's
    // modification time at the weighing that first saw it, and only while every weighing since saw
    // it; the hooks are in force from then, or from their writing if that came later. Without such
    // a time nothing shows when they came into force, and the processes count by their CPU.
    std::map<std::filesystem::path, Date> approvalsSeen;
    for (const auto &[agent, approval] : findings.approvals) {
        if (approval.modifiedAt) {
            const auto before = approvalsSeenSince_.find(approval.config);
            approvalsSeen.emplace(
                approval.config, before != approvalsSeenSince_.end() ? before->second : *approval.modifiedAt);
        }
    }
    approvalsSeenSince_ = std::move(approvalsSeen);
    std::map<AgentKind, Date> inForceSince;
    for (const auto &[agent, written] : findings.inForceSince) {
        const auto approval = findings.approvals.find(agent);
        const auto seen = approval != findings.approvals.end()
                              ? approvalsSeenSince_.find(approval->second.config)
                              : approvalsSeenSince_.end();
        if (seen != approvalsSeenSince_.end()) {
            inForceSince.emplace(agent, std::max(written, seen->second));
        }
    }
    reportingThroughHooks_ = activity_.reportingThroughHooks(findings.unprompted, inForceSince);
    // The processes that could have sent a session's events that named no process (an agent in a
    // sandbox of its own): the hooks are in force in the folder each reads (for Codex, approved as
    // well, which the unprompted ones' weighing read), and each started after they were written
    // (for Codex, after they came into force as above).
    // Hooks with no time recorded were written before this copy began to record it: long ago.
    std::map<AgentKind, Date> writtenAt;
    for (const AgentProcess &process : findings.hooksThere) {
        if (AgentHookReach::silentUntilPrompted(process.agent)) {
            if (const auto since = inForceSince.find(process.agent); since != inForceSince.end()) {
                writtenAt.emplace(process.agent, since->second);
            }
            continue;
        }
        const auto written = hooksWrittenAt_.find(process.agent);
        writtenAt.emplace(process.agent,
                          written != hooksWrittenAt_.end() ? written->second : Date::distantPast());
    }
    hooksLoaded_ = activity_.reportingThroughHooks(findings.hooksThere, writtenAt);
    weighedProcesses_.clear();
    for (AgentProcess &process : findings.weighed) {
        weighedProcesses_.emplace(process.pid, std::move(process));
    }
    // A scan that came meanwhile may have found other processes: weigh those too.
    if (evidenceWanted_) {
        weighHookEvidence();
    }
}

} // namespace pelimor
