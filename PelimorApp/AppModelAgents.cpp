// Agent connection: the controller writes and removes each agent's hook entries with the agent's
// installer, keeps the hook rows that every agent list shows, repairs outdated hooks, and follows
// each agent's finishing steps until its hooks deliver their first event (Codex's, until its
// configuration approves the hooks as written now). Every read of the agents' files is the hook
// worker's.
//
// Setup state, saved on every change: "hooksVerified" and "setupDismissed" are lists of agents' raw
// values; "hooksWrittenAt" is a dictionary from an agent's raw value to seconds since 1970.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/TranscriptTail.h"
#include "platform/fs/FileInfo.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

std::optional<AgentHookInstaller> AppModel::installer(AgentKind agent) const {
    if (!hookCLIPath()) {
        return std::nullopt;
    }
    for (const AgentHookInstaller &candidate : installers_) {
        if (candidate.agent == agent) {
            return candidate;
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
// back to the main thread, with the rows as the write left the files. The installers are built there
// too: building Factory Droid's reads its settings. The folder chooser of the app-store edition is
// the user's own question and stays on the main thread, before the write.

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
    runHookWork({agent}, HookChange::connect, [this, then = std::move(then)](const HookOutcomes &outcomes) {
        finishConnecting(outcomes, then);
    });
}

void AppModel::connectAll(std::function<void()> then) {
    if (error_ && error_->source.kind == AppError::Source::Kind::agent) {
        setError(std::nullopt);
    }
    // Chosen by the rows as last read; the worker looks at each file again before it writes.
    std::vector<AgentKind> chosen;
    for (const AgentHookRow &row : hookRows_) {
        if (hookWork_.contains(row.agent) || row.installed ||
            (edition_ != Edition::appStore && !row.detected)) {
            continue;
        }
        const auto found = installer(row.agent);
        // A refused folder leaves that agent unconnected, silently, and the others go on.
        if (found &&
            folders_.requestAccess(found->configURL.parent_path(), std::string(displayName(row.agent)))) {
            chosen.push_back(row.agent);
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
        std::move(chosen), HookChange::connectUnlessThere,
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
        if (outcome.skipped) {
            continue;
        }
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
    if (hookWork_.contains(agent) || !installer(agent)) {
        return;
    }
    runHookWork({agent}, HookChange::disconnect, [this, agent](const HookOutcomes &outcomes) {
        if (!outcomes.empty() && outcomes.front().error) {
            agentFailed(agent, outcomes.front().error);
        } else if (outcomes.empty() || !outcomes.front().skipped) {
            resetSetup(agent);
            clearError(AppError::Source::forAgent(agent));
        }
        refreshInstallState();
    });
}

void AppModel::runHookWork(std::vector<AgentKind> agents, HookChange change,
                           std::function<void(const HookOutcomes &)> done) {
    std::map<AgentKind, HookWork> busy = hookWork_;
    for (const AgentKind agent : agents) {
        busy[agent] = change == HookChange::disconnect ? HookWork::disconnecting : HookWork::connecting;
    }
    setHookWork(std::move(busy));
    const InstallRequest request = installRequest();
    const std::uint64_t sequence = ++factsGiven_;
    ++hookJobs_;
    // The job has copies of what it needs and nothing of the controller's: it may outlive it.
    const auto answer = [agents, sequence, done = std::move(done), weak = QPointer<AppModel>(this)](
                            const HookOutcomes &outcomes, std::optional<InstallFacts> facts) {
        if (!weak) {
            return;
        }
        --weak->hookJobs_;
        std::map<AgentKind, HookWork> busy = weak->hookWork_;
        for (const AgentKind agent : agents) {
            busy.erase(agent);
        }
        weak->setHookWork(std::move(busy));
        if (facts) {
            weak->takeInstallFacts(sequence, std::move(*facts));
        }
        done(outcomes);
        weak->hookJobAnswered();
    };
    hookWorker_->submit(
        [request, agents, change, answer]() -> std::function<void()> {
            const std::vector<AgentHookInstaller> all =
                request.hookTool ? AgentHookInstaller::all(*request.hookTool, request.home)
                                 : std::vector<AgentHookInstaller>{};
            HookOutcomes outcomes;
            for (const AgentKind agent : agents) {
                const auto target = std::find_if(all.begin(), all.end(), [agent](const auto &candidate) {
                    return candidate.agent == agent;
                });
                if (target == all.end()) {
                    outcomes.push_back({agent, nullptr, true}); // the hook tool went meanwhile
                    continue;
                }
                try {
                    if (change == HookChange::disconnect) {
                        target->uninstall();
                    } else if (change == HookChange::connectUnlessThere && target->isInstalled()) {
                        outcomes.push_back({agent, nullptr, true});
                        continue;
                    } else {
                        target->install();
                    }
                    outcomes.push_back({agent, nullptr});
                } catch (...) {
                    outcomes.push_back({agent, std::current_exception()});
                }
            }
            InstallFacts facts = readInstallState(request);
            return [answer, outcomes = std::move(outcomes), facts = std::move(facts)]() mutable {
                answer(outcomes, std::move(facts));
            };
        },
        // A job that throws as a whole fails every agent it held, with what it threw.
        [answer, agents](std::exception_ptr error) {
            HookOutcomes outcomes;
            for (const AgentKind agent : agents) {
                outcomes.push_back({agent, error});
            }
            answer(outcomes, std::nullopt);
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
    // A setup read under way was made against the hooks as they were.
    ++setupGeneration_;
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

// The agents' files are read only on the hook worker: a settings file may be many megabytes, or on a
// file system that answers slowly, and the icon, the listener's conclusions and the locks must not
// wait for it. Being the worker that writes the hooks, it reads them after every write given before,
// so the rows after a connect show the write. One read at a time: a read asked for while the worker
// has jobs of the controller's goes once after them, whatever was asked meanwhile.

void AppModel::refreshInstallState() {
    if (previewFrozen() || services_.isDevRun) {
        return;
    }
    if (edition_ == Edition::direct) {
        setHelperStatus(services_.helper->status());
    }
    requestInstallRead(InstallRead::full);
}

void AppModel::refreshSetupStatus() {
    if (previewFrozen()) {
        return;
    }
    // The agents' marks may have changed since the last read; the files are read again below.
    publishSetupStatus();
    requestInstallRead(InstallRead::setup);
}

AppModel::InstallRequest AppModel::installRequest() const {
    InstallRequest request;
    request.hookTool = hookCLIPath();
    request.home = services_.home;
    for (const auto &[agent, work] : hookWork_) {
        request.busy.insert(agent);
    }
    request.allFolders = !folders_.enabled();
    for (const auto &[folder, path] : folders_.openFolders()) {
        request.grantedFolders.insert(folder);
    }
    request.hooksWrittenAt = hooksWrittenAt_;
    for (const AgentProcess &process : processes_) {
        if (const auto started = activity_.startTime(process)) {
            request.running.push_back({process, *started});
        }
    }
    request.setupGeneration = setupGeneration_;
    return request;
}

void AppModel::requestInstallRead(InstallRead kind) {
    readWanted_ = std::max(readWanted_, kind);
    if (readWanted_ == InstallRead::none || hookJobs_ > 0) {
        return;
    }
    const InstallRead read = std::exchange(readWanted_, InstallRead::none);
    InstallRequest request = installRequest();
    // Hooks that point at a place that goes away with this run would break every agent later on.
    request.repair = read == InstallRead::full && !runsFromTemporaryPlace();
    request.rows = read == InstallRead::full;
    request.setup = true;
    const std::uint64_t sequence = ++factsGiven_;
    ++hookJobs_;
    hookWorker_->submit(
        [request = std::move(request), sequence,
         weak = QPointer<AppModel>(this)]() mutable -> std::function<void()> {
            InstallFacts facts = readInstallState(request);
            return [weak, sequence, facts = std::move(facts)]() mutable {
                if (!weak) {
                    return;
                }
                --weak->hookJobs_;
                weak->takeInstallFacts(sequence, std::move(facts));
                weak->hookJobAnswered();
            };
        },
        // Nothing read is published; the next refresh reads again.
        [weak = QPointer<AppModel>(this)](std::exception_ptr) {
            if (weak) {
                --weak->hookJobs_;
                weak->hookJobAnswered();
            }
        });
}

void AppModel::hookJobAnswered() {
    if (hookJobs_ == 0 && readWanted_ != InstallRead::none) {
        requestInstallRead(InstallRead::none);
    }
}

AppModel::InstallFacts AppModel::readInstallState(const InstallRequest &request) {
    InstallFacts facts;
    facts.setupGeneration = request.setupGeneration;
    if (request.hookTool) {
        facts.installers = AgentHookInstaller::all(*request.hookTool, request.home);
    }
    const auto granted = [&request](const AgentHookInstaller &candidate) {
        return request.allFolders || request.grantedFolders.contains(
                                         FolderAccess::standardizedPath(candidate.configURL.parent_path()));
    };

    // Repair: outdated hooks of ours are written again, unless another live copy of the application
    // owns them or the user's own connect or disconnect of that agent is on its way. A failure is
    // left for the next refresh; the row keeps showing the agent as connected.
    if (request.repair) {
        for (const AgentHookInstaller &candidate : facts.installers) {
            if (request.busy.contains(candidate.agent) || !granted(candidate) || !candidate.isInstalled() ||
                candidate.isCurrent() || candidate.otherCopyIsLive()) {
                continue;
            }
            try {
                candidate.install();
                facts.repaired.push_back(candidate.agent);
            } catch (...) {
            }
        }
    }

    std::map<AgentKind, bool> installed;
    if (request.rows) {
        std::vector<AgentHookRow> rows;
        for (const AgentHookInstaller &candidate : facts.installers) {
            AgentHookRow row{.agent = candidate.agent,
                             .configPath = withTilde(candidate.configURL, request.home)};
            if (granted(candidate)) {
                row.installed = candidate.isInstalled();
                row.detected = candidate.agentDetected(request.home);
                installed[candidate.agent] = row.installed;
                // One reading of the hooks serves the row and the watch on their tools.
                bool missing = false;
                for (std::string &tool : candidate.hookTools()) {
                    if (platform::isExecutableFile(tool)) {
                        facts.tools.insert(std::move(tool));
                    } else {
                        missing = true;
                    }
                }
                row.toolMissing = row.installed && missing;
            }
            rows.push_back(std::move(row));
        }
        facts.rows = std::move(rows);
    }

    if (request.setup) {
        SetupStatus status;
        for (const AgentHookInstaller &candidate : facts.installers) {
            const AgentKind agent = candidate.agent;
            if (AgentSetupGuide::steps(agent).empty() || !granted(candidate)) {
                continue;
            }
            const auto known = installed.find(agent);
            if (!(known != installed.end() ? known->second : candidate.isInstalled())) {
                continue;
            }
            Date written = Date::distantPast();
            if (const auto it = request.hooksWrittenAt.find(agent); it != request.hooksWrittenAt.end()) {
                written = it->second;
            } else if (const auto modified = TranscriptTail::modificationDate(candidate.configURL.string())) {
                written = *modified;
            }
            std::vector<AgentSetupGuide::ProcessStart> running;
            std::copy_if(
                request.running.begin(), request.running.end(), std::back_inserter(running),
                [agent](const AgentSetupGuide::ProcessStart &entry) { return entry.process.agent == agent; });
            status[agent] = AgentSetupGuide::status(agent, candidate, written, running, std::nullopt);
        }
        facts.setup = std::move(status);
    }
    return facts;
}

void AppModel::takeInstallFacts(std::uint64_t sequence, InstallFacts facts) {
    // A repair is a write that happened, whatever becomes of the rest.
    for (const AgentKind agent : facts.repaired) {
        resetSetup(agent);
    }
    if (previewFrozen() || services_.isDevRun || sequence < factsPublished_) {
        return;
    }
    factsPublished_ = sequence;
    installers_ = std::move(facts.installers);
    if (facts.rows) {
        // Only tools that are there now: one already missing was seen by this refresh, and the next
        // refresh is needed only when another goes.
        hookTools_ = std::move(facts.tools);
        // Every view that lists agents rebuilds on this change, so only a real change of the files'
        // state is announced.
        setHookRows(std::move(*facts.rows));
    }
    if (facts.setup) {
        if (facts.setupGeneration == setupGeneration_) {
            setupRead_ = std::move(*facts.setup);
            publishSetupStatus();
        } else {
            // Read against hooks since written anew: read again for the new ones.
            requestInstallRead(InstallRead::setup);
        }
    }
}

bool AppModel::repairHooksOfRemovedTools() {
    // Hooks that run a removed copy of the tool make every event of that agent a silent no-op, so
    // they cannot wait until someone opens the agent list. Looking at the few tools costs a stat each.
    if (std::any_of(hookTools_.begin(), hookTools_.end(),
                    [](const std::string &tool) { return !platform::isExecutableFile(tool); })) {
        refreshInstallState();
        return true;
    }
    return false;
}

namespace {

/// Codex's finishing step is its approval of the hooks as written now, which its configuration
/// records: a first event says nothing of it, since an older session may still run an earlier
/// copy's approved commands while every new one runs none.
bool followsApproval(AgentKind agent) {
    const std::vector<AgentSetupGuide::Step> steps = AgentSetupGuide::steps(agent);
    return std::any_of(steps.begin(), steps.end(), [](const AgentSetupGuide::Step &step) {
        return step.check == AgentSetupGuide::Check::codexTrust;
    });
}

} // namespace

void AppModel::publishSetupStatus() {
    SetupStatus status;
    for (const auto &[agent, steps] : setupRead_) {
        if (!followsApproval(agent) && (verifiedAgents_.contains(agent) || setupDismissed_.contains(agent))) {
            continue;
        }
        status.emplace(agent, steps);
    }
    setSetupStatus(std::move(status));
}

bool AppModel::hooksConfirmed(AgentKind agent) const {
    if (!followsApproval(agent)) {
        return verifiedAgents_.contains(agent);
    }
    const auto found = setupStatus_.find(agent);
    return found != setupStatus_.end() && !found->second.empty() &&
           std::all_of(found->second.begin(), found->second.end(),
                       [](const AgentSetupGuide::StepStatus &step) { return step.done; });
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
        if (!row.installed || !row.detected ||
            (!followsApproval(row.agent) && verifiedAgents_.contains(row.agent)) ||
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
