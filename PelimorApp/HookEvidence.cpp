#include "PelimorApp/HookEvidence.h"

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentHookReach.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pelimor {

namespace {

/// A file a weighing before gave up waiting on, not answered since: asked again, it would hold this
/// weighing too.
struct NoAnswer {
    std::filesystem::path file;
};

/// The weighing was given up: nothing it finds is wanted any more.
struct GivenUp {};

/// Gives back to the system what a weighing of large files left free in the worker's heap: glibc
/// keeps freed memory for later unless it lies at the top of the heap.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

/// Past this many bytes read in one weighing, what they were parsed into is worth giving back.
constexpr std::size_t largeRead = 1u << 20;

} // namespace

/// What one weighing's worker is doing, seen from the main thread.
struct HookEvidence::Watch {
    std::mutex mutex;
    /// The file being looked at or read now.
    std::optional<std::filesystem::path> inFile;
    std::atomic<bool> givenUp = false;
};

struct HookEvidence::Unanswering {
    std::mutex mutex;
    std::set<std::filesystem::path> files;
};

struct HookEvidence::Shared {
    Shared(SettingsFileFacts::Files files, std::shared_ptr<Watch> watch)
        : watch(std::move(watch)), facts(std::move(files)) {}

    std::shared_ptr<Watch> watch;
    /// Touched only by the job that runs; jobs run one at a time.
    SettingsFileFacts facts;
    /// Main thread only.
    bool pending = false;
};

HookEvidence::HookEvidence(NewWorker newWorker, SettingsFileFacts::Files files)
    : newWorker_(std::move(newWorker)), files_(std::move(files)),
      unanswering_(std::make_shared<Unanswering>()) {
    renew();
}

HookEvidence::~HookEvidence() = default;

void HookEvidence::renew() {
    auto watch = std::make_shared<Watch>();
    // Every look and read says what it waits on, so that a wait given up can name it; none is made
    // of a file that did not answer before, nor by a weighing given up.
    const auto guarded = [watch, unanswering = unanswering_](const std::filesystem::path &file, auto call) {
        {
            std::lock_guard lock(unanswering->mutex);
            if (unanswering->files.contains(file)) {
                throw NoAnswer{file};
            }
        }
        if (watch->givenUp) {
            throw GivenUp{};
        }
        {
            std::lock_guard lock(watch->mutex);
            watch->inFile = file;
        }
        auto result = call();
        {
            std::lock_guard lock(watch->mutex);
            watch->inFile.reset();
            // It answered after all: later weighings may read it again.
            std::lock_guard files(unanswering->mutex);
            unanswering->files.erase(file);
        }
        if (watch->givenUp) {
            throw GivenUp{};
        }
        return result;
    };
    SettingsFileFacts::Files files = files_;
    files.version = [guarded, version = files_.version](const std::filesystem::path &file) {
        return guarded(file, [&] { return version(file); });
    };
    files.read = [guarded, read = files_.read](const std::filesystem::path &file, std::size_t maxBytes) {
        return guarded(file, [&] { return read(file, maxBytes); });
    };
    shared_ = std::make_shared<Shared>(std::move(files), std::move(watch));
    work_ = newWorker_();
}

bool HookEvidence::pending() const {
    return shared_->pending;
}

void HookEvidence::giveUp() {
    if (!shared_->pending) {
        return;
    }
    {
        std::lock_guard lock(shared_->watch->mutex);
        shared_->watch->givenUp = true;
        if (const auto &file = shared_->watch->inFile) {
            bool added = false;
            {
                std::lock_guard files(unanswering_->mutex);
                added = unanswering_->files.insert(*file).second;
            }
            if (added && files_.log) {
                files_.log("Pelimor: " + file->string() +
                           " did not answer; the agents that read it are watched by their CPU until it does");
            }
        }
    }
    renew();
}

void HookEvidence::weigh(Snapshot snapshot, std::function<void(Findings)> done) {
    shared_->pending = true;
    // The job holds what it needs, so it may outlive this object; its answer is the main thread's,
    // and wanted only while its weighing was not given up.
    work_->submit(
        [shared = shared_, snapshot = std::move(snapshot), done]() -> std::function<void()> {
            Findings findings;
            try {
                findings = weigh(snapshot, shared->facts);
            } catch (const GivenUp &) {
                return {};
            }
            return [shared, done, findings = std::move(findings)]() mutable {
                if (shared->watch->givenUp) {
                    return;
                }
                shared->pending = false;
                done(std::move(findings));
            };
        },
        // The conclusions of the scan before stay; the next scan weighs again.
        [shared = shared_](std::exception_ptr) {
            if (!shared->watch->givenUp) {
                shared->pending = false;
            }
        });
}

HookEvidence::Findings HookEvidence::weigh(const Snapshot &snapshot, SettingsFileFacts &facts) {
    facts.beginScan();
    // What a file that did not answer says is not known: a process whose weighing needs one counts
    // by its CPU, as one whose hooks are off, and the others are weighed again without it (what they
    // read is remembered from the first time); an agent whose approval needs one has none.
    Unanswered unanswered;
    for (;;) {
        std::optional<ProcessID> asking;
        std::optional<AgentKind> askingFor;
        try {
            Findings findings = weigh(snapshot, facts, unanswered, asking, askingFor);
            // Only the findings are kept of what was read.
            facts.endScan();
            if (facts.bytesRead() > largeRead) {
                releaseFreedMemory();
            }
            return findings;
        } catch (const NoAnswer &) {
            if (askingFor) {
                unanswered.agents.insert(*askingFor);
            } else if (asking) {
                unanswered.processes.insert(*asking);
            } else {
                throw;
            }
        }
    }
}

HookEvidence::Findings HookEvidence::weigh(const Snapshot &snapshot, SettingsFileFacts &facts,
                                           const Unanswered &unanswered, std::optional<ProcessID> &asking,
                                           std::optional<AgentKind> &askingFor) {
    Findings findings;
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
        asking = process.pid;
        if (unanswered.processes.contains(process.pid)) {
            findings.silenced.insert(process.pid);
            continue;
        }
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
        askingFor = agent;
        if (unanswered.agents.contains(agent)) {
            continue;
        }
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
