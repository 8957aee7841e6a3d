#pragma once
// The application's one controller. It owns every stateful core object (the session tracker, the
// activity log, the keep-awake assertion, the transcript watcher, the process sampler) and the parts
// with state of their own (the hook intake, the lid and screen handling), keeps the user's settings
// across launches, and runs the evaluation pass that turns sessions, power and settings into a
// keep-awake decision. The tray icon, the panel and the main window observe it and change settings
// only through it, so that every change is saved and, where the decision depends on it, followed by
// a pass.
//
// Main thread only. Every observable field has a getter and a change signal that fires only when the
// value really changed; plain values are Qt properties as well. Everything the controller needs of
// the system comes in through `AppServices`, so that the whole controller runs under test with fakes
// and a clock moved by hand. Every callback it hands out holds it weakly and does nothing once it is
// gone.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorApp/AppServices.h"
#include "PelimorApp/Appearance.h"
#include "PelimorApp/Edition.h"
#include "PelimorApp/FolderAccess.h"
#include "PelimorApp/HelperLink.h"
#include "PelimorApp/HookEvidence.h"
#include "PelimorApp/HookIntake.h"
#include "PelimorApp/HotKeys.h"
#include "PelimorApp/LidAndScreen.h"
#include "PelimorApp/MainQueue.h"
#include "PelimorApp/ManualMode.h"
#include "PelimorApp/MenuBarGlyph.h"
#include "PelimorApp/Observation.h"
#include "PelimorApp/SafetyNotifying.h"
#include "PelimorApp/SettingsTab.h"
#include "PelimorApp/UpdateChecking.h"
#include "PelimorApp/UsageLimitWake.h"
#include "PelimorCore/ActivityEntry.h"
#include "PelimorCore/ActivityLog.h"
#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentOverview.h"
#include "PelimorCore/AgentProcess.h"
#include "PelimorCore/AgentSetupGuide.h"
#include "PelimorCore/DisplaySleeper.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/LidDisplayController.h"
#include "PelimorCore/LidSummary.h"
#include "PelimorCore/OtherKeepAwake.h"
#include "PelimorCore/PolicyDecision.h"
#include "PelimorCore/PolicySettings.h"
#include "PelimorCore/PowerMonitor.h"
#include "PelimorCore/PowerSnapshot.h"
#include "PelimorCore/ProcessActivity.h"
#include "PelimorCore/ProcessIdentity.h"
#include "PelimorCore/ProcessScanner.h"
#include "PelimorCore/SessionTracker.h"
#include "PelimorCore/SleepAssertion.h"
#include "PelimorCore/TranscriptWatcher.h"
#include "PelimorCore/WeekStats.h"
#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#endif

#include <QObject>
#include <QPointer>

namespace pelimor {

namespace testing {
class AppHarness;
}
class PreviewStage;

class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool manualIsClock READ manualIsClock NOTIFY manualIsClockChanged)
    Q_PROPERTY(bool agentOn READ agentOn NOTIFY agentOnChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool otherEditionInstalled READ otherEditionInstalled WRITE setOtherEditionInstalled NOTIFY
                   otherEditionInstalledChanged)
    Q_PROPERTY(bool showingWelcome READ showingWelcome WRITE setShowingWelcome NOTIFY showingWelcomeChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(double manualDefault READ manualDefault WRITE setManualDefault NOTIFY manualDefaultChanged)
    Q_PROPERTY(bool safetyAlerts READ safetyAlerts WRITE setSafetyAlerts NOTIFY safetyAlertsChanged)
    Q_PROPERTY(bool screenOffOnLidClose READ screenOffOnLidClose WRITE setScreenOffOnLidClose NOTIFY
                   screenOffOnLidCloseChanged)
    Q_PROPERTY(bool externalOffOnLidClose READ externalOffOnLidClose WRITE setExternalOffOnLidClose NOTIFY
                   externalOffOnLidCloseChanged)
    Q_PROPERTY(bool keepScreenOn READ keepScreenOn WRITE setKeepScreenOn NOTIFY keepScreenOnChanged)
    Q_PROPERTY(bool lidClosedChime READ lidClosedChime WRITE setLidClosedChime NOTIFY lidClosedChimeChanged)
    Q_PROPERTY(
        bool shortcutsEnabled READ shortcutsEnabled WRITE setShortcutsEnabled NOTIFY shortcutsEnabledChanged)

public:
    using SettingsTab = pelimor::SettingsTab;
    using Appearance = pelimor::Appearance;

    /// The one current user-visible error. A new error of any source replaces the current one.
    struct AppError {
        struct Source {
            enum class Kind {
                agent,       ///< installing or removing one agent's hooks
                listener,    ///< the hook listener
                helper,      ///< installing the helper daemon
                openAtLogin, ///< the login item
                logExport,   ///< exporting the activity log
                keepAwake,   ///< the system refused the keep-awake lock
            };
            Kind kind = Kind::listener;
            /// Only for `agent`; the other kinds leave it at its first value so that equality is plain.
            AgentKind agent = AgentKind::claude;

            static Source forAgent(AgentKind agent) { return {Kind::agent, agent}; }
            static Source of(Kind kind) { return {kind, AgentKind::claude}; }

            bool operator==(const Source &) const = default;
        };

        Source source;
        std::string message;

        bool operator==(const AppError &) const = default;
    };

    /// One agent with hook support as the agent lists show it.
    struct AgentHookRow {
        AgentKind agent = AgentKind::claude;
        /// The application's hook entries are in the agent's configuration file.
        bool installed = false;
        /// The agent seems to be present here.
        bool detected = false;
        /// The configuration file, the home folder written as "~".
        std::string configPath;
        /// Some of the application's entries run a hook tool that is no longer there.
        bool toolMissing = false;

        bool operator==(const AgentHookRow &) const = default;
    };

    using SetupStatus = std::map<AgentKind, std::vector<AgentSetupGuide::StepStatus>>;

    /// Held while a mode is on so that the system does not throttle the controller's timer while
    /// it runs in the background. The Linux desktop throttles no event loop, so this holds nothing
    /// of the system: it is the rule alone, kept for the views and tests.
    struct NapActivity {
        static constexpr std::string_view watchingReason = "Pelimor is watching your agents";
        std::string reason;

        bool operator==(const NapActivity &) const = default;
    };

    /// Session tracker limits: stall after 15 min without activity, a 10 s window for a finished
    /// turn's late hooks, done sessions kept 30 min, silent sessions dropped after 6 h.
    static SessionTracker::Config trackerConfig();

    /// Builds the controller and runs its start-up. `updater` may be none; `services` must hold every
    /// service except the notifier and the pieces marked optional there.
    AppModel(Edition edition, std::shared_ptr<UpdateChecking> updater, AppServices services,
             QObject *parent = nullptr);
    /// The application's controller: the Linux services for the process's arguments.
    AppModel(Edition edition, std::shared_ptr<UpdateChecking> updater);
    ~AppModel() override;

    AppModel(const AppModel &) = delete;
    AppModel &operator=(const AppModel &) = delete;

    // Observable state.

    /// The end of Manual mode; none while it is off; `ManualLimit::farFuture` means no time limit.
    const std::optional<Date> &manualUntil() const { return manual_.until(); }
    const std::optional<Date> &manualStartedAt() const { return manual_.startedAt(); }
    /// Agents whose sessions are shown but never keep the computer awake.
    const std::set<AgentKind> &noWakeAgents() const { return noWakeAgents_; }
    void setNoWakeAgents(std::set<AgentKind> agents);
    bool manualIsClock() const { return manual_.isClock(); }
    /// Manual mode's period, for what the views ask of it beyond the three values above.
    const ManualMode &manual() const { return manual_; }
    /// Changed only through `setAgent`.
    bool agentOn() const { return agentOn_; }
    const std::vector<AgentOverviewRow> &rows() const { return rows_; }
    const PolicyDecision &decision() const { return decision_; }
    const PowerSnapshot &power() const { return power_; }
    const HelperLink::Status &helperStatus() const { return helperStatus_; }
    const std::vector<AgentHookRow> &hookRows() const { return hookRows_; }
    /// The activity log's entries, oldest first; a view that clears the log empties this too.
    const std::vector<ActivityEntry> &logEntries() const { return logEntries_; }
    void setLogEntries(std::vector<ActivityEntry> entries);
    /// When the keep-awake assertion was taken; none while it is released.
    const std::optional<Date> &awakeSince() const { return awakeSince_; }
    /// The decision keeps the computer awake but the system refused the keep-awake lock (or dropped
    /// it, or could not be reached), as of the last pass: nothing keeps the computer awake.
    bool keepAwakeRefused() const { return keepAwakeRefused_; }
    /// The decision keeps the computer awake and the lock that does it is held.
    bool keptAwake() const { return decision_.keepAwake && !keepAwakeRefused_; }
    const std::optional<Date> &scheduledWakeAt() const { return quotaWake_.scheduledAt(); }
    bool launchAtLogin() const { return launchAtLogin_; }
    const std::optional<AppError> &error() const { return error_; }
    /// Views set none when the user dismisses the error.
    void setError(std::optional<AppError> error);
    bool otherEditionInstalled() const { return otherEditionInstalled_; }
    void setOtherEditionInstalled(bool installed);
    /// Agents whose hooks delivered an event since they were written.
    const std::set<AgentKind> &verifiedAgents() const { return verifiedAgents_; }
    /// Whether the agent's hooks, as written now, report its sessions. For Codex that is its
    /// configuration's approval of them: an older session still running an earlier copy's approved
    /// commands sends events while every new session runs none. For the others, a first event since
    /// they were written.
    bool hooksConfirmed(AgentKind agent) const;
    /// Agents whose finishing-steps note the user dismissed.
    const std::set<AgentKind> &setupDismissed() const { return setupDismissed_; }
    void setSetupDismissed(std::set<AgentKind> agents);
    const SetupStatus &setupStatus() const { return setupStatus_; }
    /// When each agent's hooks were last written.
    const std::map<AgentKind, Date> &hooksWrittenAt() const { return hooksWrittenAt_; }
    SettingsTab settingsTab() const { return settingsTab_; }
    void setSettingsTab(SettingsTab tab);
    bool showingWelcome() const { return showingWelcome_; }
    void setShowingWelcome(bool showing);
    bool showInDock() const { return showInDock_; }
    void setShowInDock(bool show);
    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);
    const PolicySettings &settings() const { return settings_; }
    /// Saved, and followed by a pass.
    void setSettings(const PolicySettings &settings);
    /// Seconds Manual mode starts with; 0 means no time limit.
    double manualDefault() const { return manualDefault_; }
    void setManualDefault(double seconds);
    bool safetyAlerts() const { return safetyAlerts_; }
    void setSafetyAlerts(bool on);
    bool screenOffOnLidClose() const { return lid_.preferences().screenOffOnLidClose; }
    void setScreenOffOnLidClose(bool on);
    bool externalOffOnLidClose() const { return lid_.preferences().externalOffOnLidClose; }
    void setExternalOffOnLidClose(bool on);
    bool keepScreenOn() const { return lid_.preferences().keepScreenOn; }
    void setKeepScreenOn(bool on);
    bool lidClosedChime() const { return lid_.preferences().lidClosedChime; }
    void setLidClosedChime(bool on);
    bool shortcutsEnabled() const { return shortcutsEnabled_; }
    void setShortcutsEnabled(bool on);
    const std::optional<LidSummary> &lidSummary() const { return lid_.summary(); }
    void setLidSummary(std::optional<LidSummary> summary);
    /// The version of an update waiting for the user.
    const std::optional<std::string> &pendingUpdate() const { return pendingUpdate_; }
    void setPendingUpdate(std::optional<std::string> version);
    AlertPermission alertPermission() const { return alertPermission_; }
    const std::vector<OtherKeepAwake> &otherKeepAwake() const { return otherKeepAwake_; }
    void setOtherKeepAwake(std::vector<OtherKeepAwake> list);
    /// The glyph the panel froze while it is open.
    const std::optional<MenuBarGlyph> &heldGlyph() const { return heldGlyph_; }
    void setHeldGlyph(std::optional<MenuBarGlyph> glyph);

    // Derived state.

    bool manualOn() const { return manual_.isOn(); }
    /// A mode is on but a safety stop, a pause or a refused keep-awake lock keeps the computer from
    /// staying awake.
    bool isPaused() const;
    /// Changes announce `menuBarGlyphChanged`.
    MenuBarGlyph menuBarGlyph() const;
    /// The direct edition with the helper daemon enabled.
    bool lidModeAvailable() const;
    /// The main window's tabs, without "Lid closed" in the app-store edition.
    std::vector<SettingsTab> sidebarTabs() const;
    /// The welcome screen was finished; read and written straight through to the preferences.
    bool onboardingDone() const;
    void setOnboardingDone(bool done);

    // Stored state the views read.

    Edition edition() const { return edition_; }
    const std::shared_ptr<UpdateChecking> &updater() const { return updater_; }
    SessionTracker &tracker() { return tracker_; }
    ActivityLog &log() { return log_; }
    /// The user's answers to waiting agents; the waiting note writes them, then calls `evaluate`.
    SessionOverrides &overrides() { return overrides_; }
    const std::vector<AgentProcess> &processes() const { return processes_; }
    HotKeys *hotKeys() const { return hotKeys_.get(); }
    bool loading() const { return loading_; }
    /// A preview was staged: the controller is frozen for good.
    bool previewFrozen() const { return preview_.has_value(); }
    /// The staged preview's clock; none unless a preview was staged.
    std::optional<Date> previewClock() const;
    std::optional<WeekStats> stagedWeekStats() const;
    /// The time the views show: the staged preview clock while one is set, else the controller's clock.
    Date viewNow() const;
    /// The calendar the views read clock times in, the one Manual mode's clock ends are set in.
    Calendar calendar() const;
    /// The main queue, on which the views run their refresh ticks and delays.
    MainQueue &queue() const;
    const FolderAccess &folders() const { return folders_; }
    /// Present exactly while a mode is on, as of the last pass.
    const std::optional<NapActivity> &napActivity() const { return napActivity_; }
    DisplaySleeper &displaySleeper() { return lid_.displaySleeper(); }
    SafetyNotifying &notifier() { return *notifier_; }

    /// Installed by the window coordinator: apply the taskbar presence after `showInDock` changed.
    std::function<void()> onDockVisibilityChanged;
    /// Installed by the window coordinator: called once when an awaited helper becomes enabled.
    std::function<void()> onHelperBecameReady;
    /// Opens a settings page of the desktop; set by the application's shell.
    std::function<void(const std::string &address)> openSystemSettings;

    // Operations.

    /// Clears the current error when it comes from `source` (for an agent, the same agent).
    void clearError(const AppError::Source &source);
    /// Agent mode on or off: logged, saved, then a pass. Nothing when it already is so.
    void setAgent(bool on);
    /// Looks for the other edition's desktop entry in the system's and the user's application folders.
    void refreshOtherEdition();
    /// One evaluation pass; nothing while loading or while a preview is staged.
    void evaluate();
    /// Writes every preference key; nothing while loading or in a developer render run.
    void saveSettings();
    /// Hands the appearance to the application's shell.
    void applyAppearance();

    // Manual mode.

    /// From now for `seconds`, or without limit for 0; a running period restarts.
    void startManual(TimeInterval seconds);
    /// Nothing while Manual mode is off. `timerEnded` says the end time passed.
    void stopManual(bool timerEnded);
    /// Until the next full hour (the one after when the next is under 30 minutes away).
    void startManualUntilClock();
    /// Moves the end of a clock period, to at least a minute from now; nothing for other periods.
    void setManualEnd(Date end);
    /// The next `clockTime` (its hour and minute), one day later when `tomorrow` and it falls today.
    void setManualEnd(Date clockTime, bool tomorrow);
    /// Lengthens a timed or clock period; starts one when Manual mode is off.
    void extendManual(TimeInterval seconds);

    // Agent connection: writing and removing the agents' hooks, the hook rows and each agent's setup
    // state (verified, dismissed, when its hooks were written) with its remaining finishing steps.

    /// An agent with finishing steps left, with all of its steps, done ones included.
    struct PendingSetup {
        AgentKind agent = AgentKind::claude;
        std::vector<AgentSetupGuide::StepStatus> steps;
        bool operator==(const PendingSetup &) const = default;
    };

    /// What is being done to an agent's hooks away from the main thread.
    enum class HookWork { connecting, disconnecting };
    /// The agents whose hooks are being written or removed right now. A write waits while another
    /// program has the agent's file open for writing, so it runs away from the main thread; the views
    /// show the step at work meanwhile, and a connect or disconnect of an agent listed here does
    /// nothing.
    const std::map<AgentKind, HookWork> &hookWork() const { return hookWork_; }
    /// What is being done to `agent`'s hooks right now; none when nothing is.
    std::optional<HookWork> hookWorkOf(AgentKind agent) const {
        const auto found = hookWork_.find(agent);
        return found == hookWork_.end() ? std::nullopt : std::optional<HookWork>(found->second);
    }

    // The agent operations below share their names with QObject's signal wiring; keep both usable.
    using QObject::connect;
    using QObject::disconnect;
    /// Writes the agent's hooks (asking for its folder first in the app-store edition); a failure
    /// becomes the agent's error, a refused folder stays silent. The write itself runs away from the
    /// main thread; `then` runs on the main thread once its outcome is published (at once when there
    /// is nothing to write).
    void connect(AgentKind agent, std::function<void()> then = {});
    /// Connects every agent without hooks that is detected (in the app-store edition, every one),
    /// `then` as for `connect`.
    void connectAll(std::function<void()> then = {});
    /// The welcome's connect of one agent, or of all: as `connect` and `connectAll`, and once the
    /// outcome arrives (perhaps after the welcome has closed) Agent mode is turned on as by
    /// `agentModeIfConnected`.
    void connectFromWelcome(AgentKind agent);
    void connectAllFromWelcome();
    /// Turns Agent mode on when an agent is connected: the welcome's agents start being watched.
    void agentModeIfConnected();
    /// Removes the agent's hooks, away from the main thread; no folder is asked for.
    void disconnect(AgentKind agent);
    /// Reads the helper status; then, on the hook worker, re-installs outdated hooks and reads the
    /// agents' files, and publishes `hookRows` and `setupStatus` when that is done. Asked while
    /// another job of the hook worker is under way, it runs once after them, however often it was
    /// asked meanwhile.
    void refreshInstallState();
    /// Republishes `setupStatus` for the agents' marks as they are now and reads the setup status
    /// again on the hook worker, as `refreshInstallState` reads it.
    void refreshSetupStatus();
    /// Writes "hooksVerified", "setupDismissed" and "hooksWrittenAt".
    void saveSetupState();
    /// The hook intake adds an agent at its first event, then saves the setup state.
    void setVerifiedAgents(std::set<AgentKind> agents);
    /// Connected, detected agents whose finishing steps are neither verified, dismissed nor done.
    std::vector<PendingSetup> pendingSetup() const;
    /// The hook rows the user can still connect.
    std::vector<AgentHookRow> connectableRows() const;
    int connectedCount() const;
    /// Shows the agent's configuration file in the file manager, whether or not it exists yet.
    void revealHooksFile(AgentKind agent);

private:
    /// The hook tool, while it is an executable regular file.
    std::optional<std::string> hookCLIPath() const;
    /// The agent's installer as the hook worker last built it; none without a usable hook tool or
    /// before the first read of the agents' files has come back.
    std::optional<AgentHookInstaller> installer(AgentKind agent) const;

    /// What a read of the agents' files on the hook worker is asked to do, from the least to the most.
    enum class InstallRead { none, setup, full };
    /// What a job of the hook worker takes from the main thread: the worker reads nothing of the
    /// controller's.
    struct InstallRequest {
        std::optional<std::string> hookTool;
        std::filesystem::path home;
        /// Rewrite outdated hooks first.
        bool repair = false;
        /// Read every agent's file for the rows.
        bool rows = true;
        /// Read the finishing steps of the connected agents that have steps.
        bool setup = false;
        /// Agents being connected or disconnected: their hooks are left to that step.
        std::set<AgentKind> busy;
        /// Every folder may be used (the direct edition), else only these, standardized.
        bool allFolders = true;
        std::set<std::string> grantedFolders;
        std::map<AgentKind, Date> hooksWrittenAt;
        /// The agents' running processes with their start times, for their finishing steps.
        std::vector<AgentSetupGuide::ProcessStart> running;
        std::uint64_t setupGeneration = 0;
    };
    /// What a job of the hook worker read of the agents' files, for the main thread to publish.
    struct InstallFacts {
        std::vector<AgentHookInstaller> installers;
        std::optional<std::vector<AgentHookRow>> rows;
        /// The hook tools the agents' hooks run that are there.
        std::set<std::string> tools;
        /// The finishing steps of every connected agent that has steps, verified or dismissed alike.
        std::optional<SetupStatus> setup;
        std::uint64_t setupGeneration = 0;
        /// Outdated hooks rewritten by this job.
        std::vector<AgentKind> repaired;
    };
    /// Reads, on the hook worker, what `request` asks for; rewrites outdated hooks first when asked.
    static InstallFacts readInstallState(const InstallRequest &request);
    /// A request as the controller stands now, reading the rows and nothing else.
    InstallRequest installRequest() const;
    /// Asks for a read of `kind`: at once when the hook worker has nothing of the controller's under
    /// way, else once its last job has answered, merged with every other read asked meanwhile.
    void requestInstallRead(InstallRead kind);
    /// A job of the hook worker answered: the read asked for meanwhile goes now, if any.
    void hookJobAnswered();
    /// Publishes what a job read, unless a job given after it has published already.
    void takeInstallFacts(std::uint64_t sequence, InstallFacts facts);
    /// Publishes the last setup read for the agents' marks as they are now.
    void publishSetupStatus();

    /// How one agent's write or removal went: none, or the error it threw; skipped when connecting
    /// all found the agent's hooks already there.
    struct HookOutcome {
        AgentKind agent = AgentKind::claude;
        std::exception_ptr error;
        bool skipped = false;
    };
    using HookOutcomes = std::vector<HookOutcome>;
    /// What a job of the hook worker does to the agents' hooks.
    enum class HookChange { connect, connectUnlessThere, disconnect };
    /// Installs (or uninstalls) the agents' hooks in turn on the hook worker, with installers built
    /// there, listing the agents in `hookWork` meanwhile; `done` gets the outcomes on the main thread,
    /// with the rows as the writes left the files, unless the controller is gone by then.
    void runHookWork(std::vector<AgentKind> agents, HookChange change,
                     std::function<void(const HookOutcomes &)> done);
    /// Publishes what a connect's writes came to, then the new state; `then` last.
    void finishConnecting(const HookOutcomes &outcomes, const std::function<void()> &then);
    void setHookWork(std::map<AgentKind, HookWork> work);
    void resetSetup(AgentKind agent);
    void agentFailed(AgentKind agent, std::exception_ptr error);
    /// Running from a self-mounting package or the temporary folder: such a path does not last.
    bool runsFromTemporaryPlace() const;
    /// At each process scan: when a hook tool that the agents' hooks ran at the last refresh is gone
    /// (an older copy removed), refreshes at once, which repairs those hooks; whether it did.
    bool repairHooksOfRemovedTools();

public:
    // Helper, login item, log export and quit.

    /// Registers the helper daemon and awaits it; a failure becomes the helper error.
    void installHelper();
    /// Switches lid-closed mode off and removes the helper daemon; keeps it, with the helper error,
    /// while the system's sleep stays disabled; a failed removal becomes the helper error.
    void uninstallHelper();
    /// From `installHelper` until the helper is enabled or its registration failed: on Linux, while
    /// the administrator's password prompt is open.
    bool awaitingHelperApproval() const { return awaitingHelperApproval_; }
    /// Adds or removes the login item; a failure becomes the "Open at login: " error. Either way
    /// `launchAtLogin` then shows the login item as it is.
    void setLaunchAtLogin(bool on);
    /// Asks where to save the activity log's text and writes it there whole; a failure becomes the
    /// "Export failed: " error, a success clears it.
    void exportLog();
    /// Releases both assertions and ends the application; with lid-closed mode on, first asks the
    /// helper to switch it off, waiting at most 2 s for the answer.
    void quit();

    // The waiting note's queries.

    /// Up to when a session waiting on the user keeps the computer awake; none for any other row.
    std::optional<Date> waitingDeadline(const AgentOverviewRow &row) const;
    /// The question the row's agent asked, or the staged preview's.
    std::optional<std::string> question(const AgentOverviewRow &row) const;

private:
    /// Keeps the helper's wake before a Claude Code usage-limit reset in step with `sessions`.
    void updateQuotaWake(const std::vector<AgentSession> &sessions, Date now);
    /// The activity-log line for a wake the helper agreed to.
    void logScheduledWake(Date at);
    void publishLaunchAtLogin(bool enabled);
    /// The helper daemon's lid-switch lock is listed by logind.
    bool sleepStillDisabled() const;

public:
    // Safety alerts and the lid.

    /// Reads the notification permission again and publishes it in `alertPermission`.
    void refreshAlertPermission();
    /// The welcome screen's button: asks for the permission, or opens the desktop's notification
    /// settings when the user turned notifications off; nothing when they are allowed.
    void allowSafetyAlerts();

private:
    /// The lid's lines go to the activity log with the power of the moment, and a lid change runs
    /// a pass.
    LidAndScreen::Owner lidOwner();

signals:
    void manualUntilChanged();
    void manualStartedAtChanged();
    void noWakeAgentsChanged();
    void manualIsClockChanged();
    void agentOnChanged();
    void rowsChanged();
    void decisionChanged();
    void powerChanged();
    void helperStatusChanged();
    void hookRowsChanged();
    void logEntriesChanged();
    void awakeSinceChanged();
    void keepAwakeRefusedChanged();
    void scheduledWakeAtChanged();
    void launchAtLoginChanged();
    void errorChanged();
    void otherEditionInstalledChanged();
    void verifiedAgentsChanged();
    void setupDismissedChanged();
    void setupStatusChanged();
    void hookWorkChanged();
    void settingsTabChanged();
    void showingWelcomeChanged();
    void showInDockChanged();
    void appearanceChanged();
    void settingsChanged();
    void manualDefaultChanged();
    void safetyAlertsChanged();
    void screenOffOnLidCloseChanged();
    void externalOffOnLidCloseChanged();
    void keepScreenOnChanged();
    void lidClosedChimeChanged();
    void shortcutsEnabledChanged();
    void lidSummaryChanged();
    void pendingUpdateChanged();
    void alertPermissionChanged();
    void otherKeepAwakeChanged();
    void heldGlyphChanged();
    void menuBarGlyphChanged();
    /// A pass ran to its end.
    void evaluated();

private:
    // Scenario tests stand in for the helper installation, which comes with the helper operations.
    friend class testing::AppHarness;
    // Writes a made-up state through the private setters below.
    friend class PreviewStage;

    /// Assigns and announces, only when the value differs.
    template <typename T> bool update(T &field, T value, void (AppModel::*changed)()) {
        if (field == value) {
            return false;
        }
        field = std::move(value);
        emit(this->*changed)();
        return true;
    }

    void setAgentOn(bool on);
    void setRows(std::vector<AgentOverviewRow> rows);
    void setDecision(PolicyDecision decision);
    void setPower(PowerSnapshot power);
    void setHelperStatus(HelperLink::Status status);
    void setHookRows(std::vector<AgentHookRow> rows);
    void setAwakeSince(std::optional<Date> since);
    /// Publishes a refused keep-awake lock: the error note and the system log on the first pass
    /// of a refusal, the error cleared when it ends.
    void setKeepAwakeRefused(bool refused);
    void setSetupStatus(SetupStatus status);
    void setAlertPermission(AlertPermission permission);
    /// Announces the glyph when it changed; connected to the change signal of every input of it.
    void refreshGlyph();
    /// Connects the owned parts and the derived values to the signals they follow.
    void wireParts();

    Date now() const;
    void appendLog(const ActivityEntry &entry);

    // Start-up.
    void observeActivation();
    void observeSystemSleep();
    void systemWillSleep();
    void systemDidWake();
    void observeClamshell();
    void makeHotKeys();
    void hotKeyAction(HotKeys::Action action);

    // Preferences.
    void loadSettings();

    // Hook intake.
    /// The listener's failures become the listener error, and an agent's first event verifies it.
    HookIntake::Owner hookIntakeOwner();

    // The evaluation pass, in its order. The `bool` steps end the pass when they return true.
    bool endManualIfDue(Date now);
    void followTranscriptsAndTimers(Date now);
    void readPower();
    void pollHelperStatus(Date now);
    void scanProcesses(Date now);
    /// Works out, from each scanned agent process's own configuration, which processes' hooks can
    /// no longer report (`silencedHooks_`), which unprompted ones will (`reportingThroughHooks_`)
    /// and which loaded hooks in force (`hooksLoaded_`). The files are weighed away from the main
    /// thread; until the findings come back, the scan before's conclusions hold, and a process none
    /// of them is about counts by its CPU.
    void weighHookEvidence();
    /// Takes the findings of a weighing of the scan taken at `takenAt` as the conclusions.
    void concludeHookEvidence(HookEvidence::Findings findings, Date takenAt);
    void lookForOtherEdition(Date now);
    std::vector<AgentSession> collectSessions(Date now);
    void publishRows(const std::vector<AgentSession> &sessions);
    PolicySettings effectiveSettings() const;
    void holdNapActivity();
    std::vector<AgentSession> consideredSessions(const std::vector<AgentSession> &sessions) const;
    void runActions(const std::vector<PolicyAction> &actions, Date now);
    /// What a pass learned of the keep-awake lock the decision wants.
    struct KeepAwakeHold {
        /// Wanted and not held: refused, dropped by the system, or logind could not be reached.
        bool refused = false;
        /// Not held at the start of the pass and taken again by it.
        bool regained = false;
    };
    /// Asks again for a keep-awake assertion the decision wants but that is not held (refused
    /// before, or dropped by the system).
    KeepAwakeHold holdKeepAwake(const PolicyDecision &decision, const std::vector<PolicyAction> &actions,
                                Date now);
    void sendHeartbeat(const PolicyDecision &decision);
    void logChanges(const PolicyDecision &decision, const std::vector<PolicyAction> &actions,
                    const std::vector<AgentSession> &sessions, KeepAwakeHold hold, Date now);
    void notifySafetyStop(const PolicyDecision &decision, const std::vector<PolicyAction> &actions,
                          const std::vector<AgentSession> &sessions, Date now);

    AppServices services_;
    const Edition edition_;
    const std::shared_ptr<UpdateChecking> updater_;
    const std::shared_ptr<SafetyNotifying> notifier_;
    PowerMonitor powerMonitor_;
    MainQueueDelays delays_;

    // The fields, in the order the design lists them.
    ManualMode manual_;
    std::set<AgentKind> noWakeAgents_;
    bool agentOn_ = false;
    std::vector<AgentOverviewRow> rows_;
    PolicyDecision decision_ = PolicyDecision::off();
    PowerSnapshot power_;
    HelperLink::Status helperStatus_ = HelperLink::Status::notInstalled();
    std::vector<AgentHookRow> hookRows_;
    std::vector<ActivityEntry> logEntries_;
    std::optional<Date> awakeSince_;
    UsageLimitWake quotaWake_{services_.helper};
    bool launchAtLogin_ = false;
    std::optional<AppError> error_;
    bool otherEditionInstalled_ = false;
    std::set<AgentKind> verifiedAgents_;
    std::set<AgentKind> setupDismissed_;
    SetupStatus setupStatus_;
    std::map<AgentKind, Date> hooksWrittenAt_;
    /// The hook tools that the agents' hooks ran, and that were there, at the last refresh.
    std::set<std::string> hookTools_;
    std::map<AgentKind, HookWork> hookWork_;
    /// The installers as the hook worker last built them (installer order).
    std::vector<AgentHookInstaller> installers_;
    /// The finishing steps the hook worker last read, before the agents' marks are applied.
    SetupStatus setupRead_;
    /// Jobs given to the hook worker and not answered yet.
    int hookJobs_ = 0;
    /// The read asked for while jobs of the hook worker were under way.
    InstallRead readWanted_ = InstallRead::none;
    /// Moves on whenever an agent's hooks are written anew or removed: a setup read asked for
    /// before was about other hooks and is not published.
    std::uint64_t setupGeneration_ = 0;
    /// Jobs of the hook worker that read the agents' files, numbered as given, and the number of the
    /// last one whose facts were published.
    std::uint64_t factsGiven_ = 0;
    std::uint64_t factsPublished_ = 0;
    /// Where hooks are written and removed and the agents' files read. Destroyed with the controller,
    /// which waits for the job that is running, so the program does not end in the middle of a
    /// write; for a few seconds at most, so a file that never answers does not hold up the end.
    std::shared_ptr<BackgroundWork> hookWorker_ =
        services_.hookWork ? services_.hookWork : std::make_shared<WorkerThread>(services_.queue);
    SettingsTab settingsTab_ = SettingsTab::home;
    bool showingWelcome_ = false;
    bool showInDock_ = true;
    Appearance appearance_ = Appearance::system;
    PolicySettings settings_;
    double manualDefault_ = 3600;
    bool safetyAlerts_ = true;
    bool shortcutsEnabled_ = true;
    std::optional<std::string> pendingUpdate_;
    SessionTracker tracker_;
    ActivityLog log_;
    SleepAssertion assertion_;
    LidAndScreen lid_;
    AlertPermission alertPermission_ = AlertPermission::unknown;
    TranscriptWatcher transcripts_;
    FolderAccess folders_;
    Date lastOtherEditionCheck_ = Date::distantPast();
    std::unique_ptr<MainQueue::Timer> timer_;
    std::optional<PolicyDecision> previousDecision_;
    SessionOverrides overrides_;
    std::vector<AgentProcess> processes_;
    std::vector<OtherKeepAwake> otherKeepAwake_;
    ProcessActivity activity_;
    ProcessScanner scanner_;
    OtherKeepAwakeScanner otherScanner_;
    std::map<std::int32_t, ProcessActivity::State> activityStates_;
    /// The scanned agent processes that send nothing before their first prompt and whose hooks,
    /// as the configuration each reads shows, will report once it is prompted.
    std::set<platform::ProcessID> reportingThroughHooks_;
    /// The scanned agent processes that could have sent the events of a session that named no
    /// process: their agent's hooks are in force in the folder each reads (for Codex, approved), and
    /// each started no earlier than they were written.
    std::set<platform::ProcessID> hooksLoaded_;
    /// The scanned agent processes whose hooks, as the configuration each reads now shows, are
    /// turned off or gone: whatever they reported before, only their CPU tells that they work.
    std::set<platform::ProcessID> silencedHooks_;
    /// Each configuration file that approved the hooks as written now at every weighing since one
    /// first saw it, with its modification time then: the earliest moment the approval can be
    /// vouched for. One not seen at a weighing is dated anew when seen again.
    std::map<std::filesystem::path, Date> approvalsSeenSince_;
    /// The agents whose hooks a scan saw in their folder while one of their processes read it.
    std::set<AgentKind> hooksSeenInstalled_;
    /// The processes the conclusions above are about, as the weighed scan found them.
    std::map<platform::ProcessID, AgentProcess> weighedProcesses_;
    /// Reads what the agents' settings files say, away from the main thread.
    /// Its reads own all they touch: one that never returns holds neither the scans nor the end of
    /// the program.
    HookEvidence hookEvidence_{
        [work = services_.evidenceWork, queue = services_.queue]() -> std::shared_ptr<BackgroundWork> {
            return work ? work : std::make_shared<WorkerThread>(queue, WorkerThread::AtEnd::leaveJob);
        },
        services_.settingsFiles};
    /// A scan came while a weighing was under way: weigh again once it is done.
    bool evidenceWanted_ = false;
    /// When the weighing under way was handed over.
    Date evidenceAskedAt_ = Date::distantPast();
    /// When the scan the conclusions above come from was taken.
    Date evidenceTakenAt_ = Date::distantPast();
    HookIntake hookIntake_;
    Date lastScan_ = Date::distantPast();
    Date lastHelperStatusCheck_ = Date::distantPast();
    /// From construction to the end of start-up: no pass runs and no preference is written.
    bool loading_ = true;
    std::unique_ptr<HotKeys> hotKeys_;
    bool awaitingHelperApproval_ = false;
    std::optional<NapActivity> napActivity_;
    std::optional<MenuBarGlyph> heldGlyph_;
    /// What a staged preview shows that the controller has no field of its own for: the frozen
    /// clock, the week's figures and the question every waiting row shows.
    struct StagedPreview {
        Date clock;
        std::optional<WeekStats> weekStats;
        std::optional<std::string> question;
    };
    /// Present once a preview was staged; never in the running application.
    std::optional<StagedPreview> preview_;

    /// The decision wanted the keep-awake lock and it was not held, as of the last pass.
    bool keepAwakeRefused_ = false;
    /// The glyph last announced.
    MenuBarGlyph glyph_;
    std::vector<std::unique_ptr<Observation>> observations_;
};

} // namespace pelimor
