#include "PelimorApp/HookEvidence.h"

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentHookReach.h"

#include <algorithm>
#include <exception>

namespace pelimor {

struct HookEvidence::Shared {
    explicit Shared(SettingsFileFacts::Files files) : facts(std::move(files)) {}

    /// Touched only by the job that runs; jobs run one at a time.
    SettingsFileFacts facts;
    /// Main thread only.
    bool pending = false;
};

HookEvidence::HookEvidence(std::shared_ptr<BackgroundWork> work, SettingsFileFacts::Files files)
    : work_(std::move(work)), shared_(std::make_shared<Shared>(std::move(files))) {}

HookEvidence::~HookEvidence() = default;

bool HookEvidence::pending() const {
    return shared_->pending;
}

void HookEvidence::weigh(Snapshot snapshot, std::function<void(Findings)> done) {
    shared_->pending = true;
    // The job holds what it needs, so it may outlive this object; its answer is the main thread's.
    work_->submit(
        [shared = shared_, snapshot = std::move(snapshot), done]() -> std::function<void()> {
            Findings findings = weigh(snapshot, shared->facts);
            return [shared, done, findings = std::move(findings)]() mutable {
                shared->pending = false;
                done(std::move(findings));
            };
        },
        // The conclusions of the scan before stay; the next scan weighs again.
        [shared = shared_](std::exception_ptr) { shared->pending = false; });
}

HookEvidence::Findings HookEvidence::weigh(const Snapshot &snapshot, SettingsFileFacts &facts) {
    Findings findings;
    facts.beginScan();
    if (snapshot.processes.empty()) {
        return findings;
    }
    const std::vector<AgentHookInstaller> all =
        snapshot.hookTool ? AgentHookInstaller::all(*snapshot.hookTool, snapshot.home)
                          : std::vector<AgentHookInstaller>{};
    const auto installerOf = [&](AgentKind agent) -> const AgentHookInstaller * {
        const auto found = std::find_if(all.begin(), all.end(), [&](const AgentHookInstaller &candidate) {
            return candidate.agent == agent;
        });
        return found != all.end() ? &*found : nullptr;
    };
    std::set<AgentKind> unpromptedAgents;
    for (const Snapshot::Process &entry : snapshot.processes) {
        const AgentProcess &process = entry.process;
        findings.weighed.push_back(process);
        const AgentHookInstaller *installer = installerOf(process.agent);
        const std::filesystem::path inHome =
            installer ? installer->configURL.parent_path().lexically_relative(snapshot.home)
                      : std::filesystem::path();
        const std::optional<std::filesystem::path> folder =
            AgentHookReach::configFolder(process.agent, inHome, [&](std::string_view name) {
                const auto found = entry.environment.find(name);
                return found != entry.environment.end() ? std::optional<std::string>(found->second)
                                                        : std::nullopt;
            });
        if (AgentHookReach::hooksTurnedOff(process.agent, folder, process.cwd, installer, facts,
                                           snapshot.claudeManagedSettings)) {
            findings.silenced.insert(process.pid);
            continue;
        }
        const bool readsOurFolder =
            installer && folder && AgentHookReach::sameFolder(*folder, installer->configURL.parent_path());
        if (!readsOurFolder) {
            continue; // only events of its own can tell
        }
        const bool toolMissing = snapshot.toolMissing.contains(process.agent);
        // Hooks Pelimor wrote (or saw) in the folder this process reads and that are gone now, or
        // that run a tool no longer there, report nothing more. A file too large to read shows
        // neither that they are there nor that they are gone.
        const std::optional<bool> there = facts.installed(*installer);
        if (there == true) {
            findings.seenInstalled.insert(process.agent);
        }
        const bool known = snapshot.hooksWrittenAt.contains(process.agent) ||
                           snapshot.hooksSeenInstalled.contains(process.agent) ||
                           findings.seenInstalled.contains(process.agent);
        if (known && (there == false || toolMissing)) {
            findings.silenced.insert(process.pid);
            continue;
        }
        if (there == true && !toolMissing) {
            findings.hooksThere.push_back(process);
        }
        if (AgentHookReach::silentUntilPrompted(process.agent) && !toolMissing) {
            findings.unprompted.push_back(process);
            unpromptedAgents.insert(process.agent);
        }
    }
    for (const AgentKind agent : unpromptedAgents) {
        const AgentHookInstaller *installer = installerOf(agent);
        // Hooks with no time recorded were written before this copy began to record it: long ago.
        const auto written = snapshot.hooksWrittenAt.find(agent);
        const Date since = written != snapshot.hooksWrittenAt.end() ? written->second : Date::distantPast();
        const std::filesystem::path folder = installer ? installer->configURL.parent_path() : "";
        if (installer && AgentHookReach::inForce(*installer, folder, since, facts)) {
            findings.inForceSince.emplace(agent, since);
            const std::filesystem::path config = folder / "config.toml";
            findings.approvals.emplace(agent, Findings::Approval{config, facts.modifiedNow(config)});
        }
    }
    return findings;
}

} // namespace pelimor
