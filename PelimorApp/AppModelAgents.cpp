// Agent connection: the controller writes and removes each agent's hook entries with the agent's
// installer, keeps the hook rows that every agent list shows, repairs outdated hooks, and follows
// each agent's finishing steps until its hooks deliver their first event.
//
// Setup state, saved on every change: "hooksVerified" and "setupDismissed" are lists of agents' raw
// values; "hooksWrittenAt" is a dictionary from an agent's raw value to seconds since 1970.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/TranscriptTail.h"
#include "platform/fs/FileInfo.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace pelimor {
namespace fs = std::filesystem;

namespace {

/// Whether `path` is `folder` or lies inside it, component by component.
bool isInside(const fs::path &path, const fs::path &folder) {
    const fs::path normalPath = path.lexically_normal();
    const fs::path normalFolder = folder.lexically_normal();
    auto p = normalPath.begin();
    for (auto f = normalFolder.begin(); f != normalFolder.end(); ++f, ++p) {
        if (f->empty()) {
            continue; // the empty last element of a folder written with a trailing slash
        }
        if (p == normalPath.end() || *p != *f) {
            return false;
        }
    }
    return true;
}

/// The path with the home folder written as "~" when it lies inside it. Only a leading home folder,
/// and only up to a component boundary: "/home/al" must not turn "/home/alice/x" into "~ice/x".
std::string withTilde(const fs::path &path, const fs::path &home) {
    if (home.empty() || home == "/" || !isInside(path, home)) {
        return path.string();
    }
    const fs::path relative = path.lexically_normal().lexically_relative(home.lexically_normal());
    return relative.empty() || relative == "." ? "~" : "~/" + relative.string();
}

std::vector<std::string> rawValueList(const std::set<AgentKind> &agents) {
    std::vector<std::string> list;
    for (const AgentKind agent : agents) {
        list.emplace_back(rawValue(agent));
    }
    return list;
}

} // namespace

// MARK: - Installers

std::optional<std::string> AppModel::hookCLIPath() const {
    const fs::path &tool = services_.hookToolPath;
    if (!tool.is_absolute()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(tool.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(tool.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return tool.string();
}

std::vector<AgentHookInstaller> AppModel::installers() const {
    const auto tool = hookCLIPath();
    if (!tool) {
        return {};
    }
    return AgentHookInstaller::all(*tool, services_.home);
}

std::optional<AgentHookInstaller> AppModel::installer(AgentKind agent) const {
    for (AgentHookInstaller &candidate : installers()) {
        if (candidate.agent == agent) {
            return std::move(candidate);
        }
    }
    return std::nullopt;
}

bool AppModel::runsFromTemporaryPlace() const {
    const fs::path &application = services_.applicationPath;
    // A self-mounting package is mounted under /tmp/.mount_<name><random> for as long as it runs.
    if (application.string().starts_with("/tmp/.mount_")) {
        return true;
    }
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    return (!ec && isInside(application, temporary)) || isInside(application, "/tmp");
}

// MARK: - Connecting

// Writing an agent's file waits while another program has it open for writing, up to a second or
// two; so every write and removal runs on the hook worker, one at a time, and only its outcome comes
// back to the main thread. The folder chooser of the app-store edition is the user's own question and
// stays on the main thread, before the write.

void AppModel::connect(AgentKind agent, std::function<void()> then) {
    const auto finished = [&then] {
        if (then) {
            then();
        }
    };
    if (hookWork_.contains(agent)) {
        return finished(); // a second click while the first one's write is under way
    }
    clearError(AppError::Source::forAgent(agent));
    const auto found = installer(agent);
    if (!found) {
        return finished();
    }
    if (!folders_.requestAccess(found->configURL.parent_path(), std::string(displayName(agent)))) {
        // The user's own choice needs no message; the agent stays unconnected.
        refreshInstallState();
        return finished();
    }
    runHookWork({*found}, HookWork::connecting, [this, then = std::move(then)](const HookOutcomes &outcomes) {
        finishConnecting(outcomes, then);
    });
}

void AppModel::connectAll(std::function<void()> then) {
    if (error_ && error_->source.kind == AppError::Source::Kind::agent) {
        setError(std::nullopt);
    }
    std::vector<AgentHookInstaller> chosen;
    for (const AgentHookInstaller &candidate : installers()) {
        if (hookWork_.contains(candidate.agent) || candidate.isInstalled() ||
            (edition_ != Edition::appStore && !candidate.agentDetected(services_.home))) {
            continue;
        }
        // A refused folder leaves that agent unconnected, silently, and the others go on.
        if (folders_.requestAccess(candidate.configURL.parent_path(),
                                   std::string(displayName(candidate.agent)))) {
            chosen.push_back(candidate);
        }
    }
    if (chosen.empty()) {
        refreshInstallState();
        if (then) {
            then();
        }
        return;
    }
    runHookWork(
        std::move(chosen), HookWork::connecting,
        [this, then = std::move(then)](const HookOutcomes &outcomes) { finishConnecting(outcomes, then); });
}

void AppModel::connectFromWelcome(AgentKind agent) {
    // The outcome is the controller's own: the welcome may be gone when it arrives.
    connect(agent, [this] { agentModeIfConnected(); });
}

void AppModel::connectAllFromWelcome() {
    connectAll([this] { agentModeIfConnected(); });
}

void AppModel::agentModeIfConnected() {
    if (connectedCount() > 0) {
        setAgent(true);
    }
}

void AppModel::finishConnecting(const HookOutcomes &outcomes, const std::function<void()> &then) {
    for (const HookOutcome &outcome : outcomes) {
        if (outcome.error) {
            agentFailed(outcome.agent, outcome.error);
        } else {
            resetSetup(outcome.agent);
        }
    }
    refreshInstallState();
    if (then) {
        then();
    }
}

void AppModel::disconnect(AgentKind agent) {
    if (hookWork_.contains(agent)) {
        return;
    }
    const auto found = installer(agent);
    if (!found) {
        return;
    }
    runHookWork({*found}, HookWork::disconnecting, [this, agent](const HookOutcomes &outcomes) {
        if (!outcomes.empty() && outcomes.front().error) {
            agentFailed(agent, outcomes.front().error);
        } else {
            resetSetup(agent);
            clearError(AppError::Source::forAgent(agent));
        }
        refreshInstallState();
    });
}

void AppModel::runHookWork(std::vector<AgentHookInstaller> targets, HookWork work,
                           std::function<void(const HookOutcomes &)> done) {
    std::map<AgentKind, HookWork> busy = hookWork_;
    std::vector<AgentKind> agents;
    for (const AgentHookInstaller &target : targets) {
        busy[target.agent] = work;
        agents.push_back(target.agent);
    }
    setHookWork(std::move(busy));
    // The job has copies of the installers and nothing of the controller's: it may outlive it.
    const auto answer = [agents, done = std::move(done),
                         weak = QPointer<AppModel>(this)](const HookOutcomes &outcomes) {
        if (!weak) {
            return;
        }
        std::map<AgentKind, HookWork> busy = weak->hookWork_;
        for (const AgentKind agent : agents) {
            busy.erase(agent);
        }
        weak->setHookWork(std::move(busy));
        done(outcomes);
    };
    hookWorker_->submit(
        [targets = std::move(targets), work, answer]() -> std::function<void()> {
            HookOutcomes outcomes;
            for (const AgentHookInstaller &target : targets) {
                try {
                    if (work == HookWork::disconnecting) {
                        target.uninstall();
                    } else {
                        target.install();
                    }
                    outcomes.push_back({target.agent, nullptr});
                } catch (...) {
                    outcomes.push_back({target.agent, std::current_exception()});
                }
            }
            return [answer, outcomes = std::move(outcomes)] { answer(outcomes); };
        },
        // A job that throws as a whole fails every agent it held, with what it threw.
        [answer, agents = std::move(agents)](std::exception_ptr error) {
            HookOutcomes outcomes;
            for (const AgentKind agent : agents) {
                outcomes.push_back({agent, error});
            }
            answer(outcomes);
        });
}

void AppModel::setHookWork(std::map<AgentKind, HookWork> work) {
    update(hookWork_, std::move(work), &AppModel::hookWorkChanged);
}

void AppModel::resetSetup(AgentKind agent) {
    std::set<AgentKind> verified = verifiedAgents_;
    verified.erase(agent);
    setVerifiedAgents(std::move(verified));
    std::set<AgentKind> dismissed = setupDismissed_;
    dismissed.erase(agent);
    setSetupDismissed(std::move(dismissed));
    hooksWrittenAt_[agent] = now();
    saveSetupState();
}

void AppModel::agentFailed(AgentKind agent, std::exception_ptr error) {
    std::string description;
    try {
        std::rethrow_exception(error);
    } catch (const AgentHookInstaller::InstallerError &failure) {
        // The installer's sentence already names the agent along with its file.
        setError(AppError{AppError::Source::forAgent(agent), failure.what()});
        return;
    } catch (const std::exception &failure) {
        description = failure.what();
    } catch (...) {
        description = "An unknown error occurred.";
    }
    setError(
        AppError{AppError::Source::forAgent(agent), std::string(displayName(agent)) + ": " + description});
}

// MARK: - State

void AppModel::refreshInstallState() {
    if (previewFrozen() || services_.isDevRun) {
        return;
    }
    const std::vector<AgentHookInstaller> all = installers();
    repairOutdatedHooks(all);
    publishInstallState(all);
}

void AppModel::repairOutdatedHooks(const std::vector<AgentHookInstaller> &all) {
    // Hooks that point at a place that goes away with this run would break every agent later on. A
    // repair that waits on a writer is not queued again by every refresh meanwhile.
    if (repairQueued_ || runsFromTemporaryPlace()) {
        return;
    }
    std::vector<AgentHookInstaller> outdated;
    for (const AgentHookInstaller &candidate : all) {
        // An agent being connected or disconnected is left to that step.
        if (hookWork_.contains(candidate.agent) || !folders_.hasAccess(candidate.configURL.parent_path())) {
            continue;
        }
        if (!candidate.isInstalled() || candidate.isCurrent() || candidate.otherCopyIsLive()) {
            continue;
        }
        outdated.push_back(candidate);
    }
    if (outdated.empty()) {
        return;
    }
    repairQueued_ = true;
    hookWorker_->submit(
        [outdated = std::move(outdated), weak = QPointer<AppModel>(this)]() -> std::function<void()> {
            std::vector<AgentKind> repaired;
            for (const AgentHookInstaller &candidate : outdated) {
                // Looked at again: the file may have changed while the job waited for its turn.
                if (!candidate.isInstalled() || candidate.isCurrent() || candidate.otherCopyIsLive()) {
                    continue;
                }
                try {
                    candidate.install();
                    repaired.push_back(candidate.agent);
                } catch (...) {
                    // The row keeps showing the agent as connected; the next refresh tries again.
                }
            }
            return [weak, repaired = std::move(repaired)] {
                if (!weak) {
                    return;
                }
                weak->repairQueued_ = false;
                if (repaired.empty()) {
                    return;
                }
                for (const AgentKind agent : repaired) {
                    weak->resetSetup(agent);
                }
                weak->publishInstallState(weak->installers());
            };
        },
        // The row keeps showing the agent as connected; the next refresh tries again.
        [weak = QPointer<AppModel>(this)](std::exception_ptr) {
            if (weak) {
                weak->repairQueued_ = false;
            }
        });
}

void AppModel::publishInstallState(const std::vector<AgentHookInstaller> &all) {
    if (previewFrozen() || services_.isDevRun) {
        return;
    }
    std::vector<AgentHookRow> rows;
    std::set<std::string> tools;
    for (const AgentHookInstaller &candidate : all) {
        AgentHookRow row{.agent = candidate.agent,
                         .configPath = withTilde(candidate.configURL, services_.home)};
        if (folders_.hasAccess(candidate.configURL.parent_path())) {
            row.installed = candidate.isInstalled();
            row.detected = candidate.agentDetected(services_.home);
            // One reading of the hooks serves the row and the watch on their tools.
            bool missing = false;
            for (std::string &tool : candidate.hookTools()) {
                if (platform::isExecutableFile(tool)) {
                    tools.insert(std::move(tool));
                } else {
                    missing = true;
                }
            }
            row.toolMissing = row.installed && missing;
        }
        rows.push_back(std::move(row));
    }
    // Only tools that are there now: one already missing was seen by this refresh, and the next
    // refresh is needed only when another goes.
    hookTools_ = std::move(tools);
    // Every view that lists agents rebuilds on this change, so only a real change of the files'
    // state is announced.
    setHookRows(std::move(rows));

    if (edition_ == Edition::direct) {
        setHelperStatus(services_.helper->status());
    }
    refreshSetupStatus();
}

void AppModel::repairHooksOfRemovedTools() {
    // Hooks that run a removed copy of the tool make every event of that agent a silent no-op, so
    // they cannot wait until someone opens the agent list. Looking at the few tools costs a stat each.
    if (std::any_of(hookTools_.begin(), hookTools_.end(),
                    [](const std::string &tool) { return !platform::isExecutableFile(tool); })) {
        refreshInstallState();
    }
}

void AppModel::refreshSetupStatus() {
    if (previewFrozen()) {
        return;
    }
    SetupStatus status;
    for (const AgentHookInstaller &candidate : installers()) {
        const AgentKind agent = candidate.agent;
        if (AgentSetupGuide::steps(agent).empty() || verifiedAgents_.contains(agent) ||
            setupDismissed_.contains(agent) || !candidate.isInstalled()) {
            continue;
        }
        Date written = Date::distantPast();
        if (const auto it = hooksWrittenAt_.find(agent); it != hooksWrittenAt_.end()) {
            written = it->second;
        } else if (const auto modified = TranscriptTail::modificationDate(candidate.configURL.string())) {
            written = *modified;
        }
        std::vector<AgentSetupGuide::ProcessStart> running;
        for (const AgentProcess &process : processes_) {
            if (process.agent != agent) {
                continue;
            }
            if (const auto started = activity_.startTime(process.pid)) {
                running.push_back({process, *started});
            }
        }
        status[agent] = AgentSetupGuide::status(agent, candidate, written, running, std::nullopt);
    }
    setSetupStatus(std::move(status));
}

void AppModel::saveSetupState() {
    if (previewFrozen() || services_.isDevRun) {
        return;
    }
    SettingsStore &store = *services_.settings;
    store.setStringArray("hooksVerified", rawValueList(verifiedAgents_));
    store.setStringArray("setupDismissed", rawValueList(setupDismissed_));
    QVariantMap written;
    for (const auto &[agent, date] : hooksWrittenAt_) {
        written.insert(
            QString::fromUtf8(rawValue(agent).data(), static_cast<qsizetype>(rawValue(agent).size())),
            date.secondsSince1970);
    }
    store.setDictionary("hooksWrittenAt", written);
    store.sync();
}

std::vector<AppModel::PendingSetup> AppModel::pendingSetup() const {
    std::vector<PendingSetup> pending;
    for (const AgentHookRow &row : hookRows_) {
        if (!row.installed || !row.detected || verifiedAgents_.contains(row.agent) ||
            setupDismissed_.contains(row.agent)) {
            continue;
        }
        const auto it = setupStatus_.find(row.agent);
        if (it == setupStatus_.end() ||
            std::all_of(it->second.begin(), it->second.end(), [](const auto &step) { return step.done; })) {
            continue;
        }
        pending.push_back({row.agent, it->second});
    }
    return pending;
}

std::vector<AppModel::AgentHookRow> AppModel::connectableRows() const {
    std::vector<AgentHookRow> rows;
    for (const AgentHookRow &row : hookRows_) {
        if (!row.installed && (row.detected || edition_ == Edition::appStore)) {
            AgentHookRow copy = row;
            copy.installed = false;
            rows.push_back(std::move(copy));
        }
    }
    return rows;
}

int AppModel::connectedCount() const {
    return static_cast<int>(std::count_if(hookRows_.begin(), hookRows_.end(),
                                          [](const AgentHookRow &row) { return row.installed; }));
}

void AppModel::revealHooksFile(AgentKind agent) {
    const auto found = installer(agent);
    if (found && services_.revealFile) {
        services_.revealFile(found->configURL);
    }
}

} // namespace pelimor
