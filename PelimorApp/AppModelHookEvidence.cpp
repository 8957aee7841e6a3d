// Which agent processes may wait like a finished agent, on evidence about each process: the events
// it delivered, and the configuration it reads itself (the folder its environment names). Looked at
// on every process scan, so hooks turned off or removed count from the next scan on.
//
// A process waits once an event of its own showed its hooks at work (the intake's quiet processes,
// or a done session whose events came from it); a done session whose events named no process speaks
// only for the one process of its agent and folder that had loaded the hooks. Codex sends nothing
// before its first prompt, so one opened and not yet prompted waits only when its hooks are written,
// approved and not turned off in the folder it reads, and it started after they were written. Any
// process whose configuration now turns the hooks off, or from whose folder the hooks Pelimor wrote
// are gone, counts by its CPU.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/AgentHookReach.h"

#include <algorithm>

namespace pelimor {
namespace fs = std::filesystem;

void AppModel::weighHookEvidence() {
    std::set<platform::ProcessID> silenced;
    std::vector<AgentProcess> unprompted;
    std::vector<AgentProcess> loaded; // with our hooks there, for `hooksLoaded_` below
    const std::vector<AgentHookInstaller> all = installers();
    // Each agent's file is read once a scan, and only for agents with a process running.
    std::map<AgentKind, bool> installedNow;
    const auto installed = [&](const AgentHookInstaller &installer) {
        const auto [entry, added] = installedNow.try_emplace(installer.agent, false);
        if (added) {
            entry->second = installer.isInstalled();
        }
        return entry->second;
    };
    for (const AgentProcess &process : processes_) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const AgentHookInstaller &candidate) {
            return candidate.agent == process.agent;
        });
        const AgentHookInstaller *installer = found != all.end() ? &*found : nullptr;
        const fs::path inHome =
            installer ? installer->configURL.parent_path().lexically_relative(services_.home) : fs::path();
        const std::optional<fs::path> folder =
            AgentHookReach::configFolder(process.agent, inHome, [&](std::string_view name) {
                return services_.processes->environmentVariable(process.pid, name);
            });
        if (AgentHookReach::hooksTurnedOff(process.agent, folder, process.cwd, installer)) {
            silenced.insert(process.pid);
            continue;
        }
        const bool readsOurFolder =
            installer && folder && AgentHookReach::sameFolder(*folder, installer->configURL.parent_path());
        if (!readsOurFolder) {
            continue; // only events of its own can tell
        }
        const auto row = std::find_if(hookRows_.begin(), hookRows_.end(), [&](const AgentHookRow &candidate) {
            return candidate.agent == process.agent;
        });
        const bool toolMissing = row != hookRows_.end() && row->toolMissing;
        // Hooks Pelimor wrote (or saw) in the folder this process reads and that are gone now, or
        // that run a tool no longer there, report nothing more.
        const bool there = installed(*installer);
        if (there) {
            hooksSeenInstalled_.insert(process.agent);
        }
        if ((hooksWrittenAt_.contains(process.agent) || hooksSeenInstalled_.contains(process.agent)) &&
            (!there || toolMissing)) {
            silenced.insert(process.pid);
            continue;
        }
        if (there && !toolMissing) {
            loaded.push_back(process);
        }
        if (AgentHookReach::silentUntilPrompted(process.agent) && !toolMissing) {
            unprompted.push_back(process);
        }
    }

    std::map<AgentKind, Date> inForceSince;
    for (const AgentProcess &process : unprompted) {
        if (inForceSince.contains(process.agent)) {
            continue;
        }
        const auto installer = std::find_if(all.begin(), all.end(), [&](const AgentHookInstaller &candidate) {
            return candidate.agent == process.agent;
        });
        // Hooks with no time recorded were written before this copy began to record it: long ago.
        const auto written = hooksWrittenAt_.find(process.agent);
        const Date since = written != hooksWrittenAt_.end() ? written->second : Date::distantPast();
        if (AgentHookReach::inForce(*installer, installer->configURL.parent_path(), since)) {
            inForceSince.emplace(process.agent, since);
        }
    }
    reportingThroughHooks_ = activity_.reportingThroughHooks(unprompted, inForceSince);

    // The processes that could have sent a session's events that named no process (an agent in a
    // sandbox of its own): the hooks are in force in the folder each reads (for Codex, approved as
    // well, which the unprompted ones' check above read), and each started after they were written.
    std::map<AgentKind, Date> loadedSince;
    for (const AgentProcess &process : loaded) {
        const auto written = hooksWrittenAt_.find(process.agent);
        const Date since = written != hooksWrittenAt_.end() ? written->second : Date::distantPast();
        if (!AgentHookReach::silentUntilPrompted(process.agent) || inForceSince.contains(process.agent)) {
            loadedSince.emplace(process.agent, since);
        }
    }
    hooksLoaded_ = activity_.reportingThroughHooks(loaded, loadedSince);
    silencedHooks_ = std::move(silenced);
}

} // namespace pelimor
