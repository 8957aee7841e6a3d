#include "PelimorApp/AppModel.h"

#include "PelimorCore/BackgroundTasks.h"
#include "platform/notify/Notifier.h"

#include <QCoreApplication>

#include <stdexcept>

namespace pelimor {

namespace {

AppServices checked(AppServices services) {
    if (!services.clock || !services.queue || !services.calendar || !services.settings ||
        !services.powerReadings || !services.inhibitors || !services.assertions || !services.processes ||
        !services.helper || !services.loginItem || !services.displays.runner || !services.displayAndInput ||
        !services.chime || (!services.isDevRun && !services.makeHookListener)) {
        throw std::invalid_argument("AppModel: a required service is missing");
    }
    return services;
}

BackgroundTasks::Clock clockFunction(const std::shared_ptr<Clock> &clock) {
    return [clock] { return clock->now(); };
}

} // namespace

SessionTracker::Config AppModel::trackerConfig() {
    return SessionTracker::Config{
        .stallAfter = 900,
        .lateEventWindow = 10,
        .doneRetention = 1800,
        .abandonAfter = 21600,
    };
}

AppModel::AppModel(Edition edition, std::shared_ptr<UpdateChecking> updater)
    : AppModel(edition, std::move(updater),
               AppServices::linuxDefaults(
                   edition, QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList())) {}

// Start-up. First every field its initial value (the tracker, the log, the keep-awake assertion,
// the lid and screen handling, the watcher, the sampler and the hook intake; one power reading), the
// edition, the notifier and the update checker. `loading_` is true from here on, so that nothing
// below saves or runs a pass half-built.
AppModel::AppModel(Edition edition, std::shared_ptr<UpdateChecking> updater, AppServices services,
                   QObject *parent)
    : QObject(parent), services_(checked(std::move(services))), edition_(edition),
      updater_(std::move(updater)),
      notifier_(services_.notifier
                    ? services_.notifier
                    : std::make_shared<platform::Notifier>("Pelimor", std::string(bundleID(edition)))),
      powerMonitor_(*services_.powerReadings, *services_.inhibitors),
      delays_(services_.queue, services_.clock), power_(powerMonitor_.snapshot()),
      tracker_(
          trackerConfig(),
          std::make_unique<BackgroundTasks>(BackgroundTasks::readers(false), clockFunction(services_.clock)),
          services_.calendar),
      log_(services_.activityLogPath), assertion_(SleepAssertion::keepAwakeType, *services_.assertions),
      lid_(services_, edition, delays_, power_.lidClosed, lidOwner()),
      // Folder access is asked for only in the app-store edition.
      folders_(edition == Edition::appStore, services_.settings, services_.folderChooser),
      activity_(*services_.processes), scanner_(*services_.processes, services_.desktopApplications),
      otherScanner_(*services_.inhibitors, services_.processID),
      hookIntake_(services_, tracker_, hookIntakeOwner()) {
    wireParts();
    openSystemSettings = services_.openSystemSettings;
    QObject::connect(&lid_, &LidAndScreen::summaryChanged, this, &AppModel::lidSummaryChanged);
    // A Qwen Code shell whose process is gone stops counting only where processes can be seen.
    tracker_.backgroundTasks = std::make_unique<BackgroundTasks>(
        BackgroundTasks::readers(edition == Edition::direct), clockFunction(services_.clock));
    // The user's settings before anything that reads them. Nothing is saved meanwhile: `loading_`
    // is still true.
    loadSettings();
    // A user's answer to a waiting session holds only for the state it was given in.
    tracker_.onTransition = [weak = QPointer<AppModel>(this)](const AgentSession &session,
                                                              std::optional<AgentState>) {
        if (!weak) {
            return;
        }
        const std::string key = session.id();
        weak->overrides_.waitUntil.erase(key);
        weak->overrides_.ignored.erase(key);
    };
    // The views open on the log as it was left.
    setLogEntries(log_.entries());
    // An update found in the background reaches the views through `pendingUpdate`.
    if (updater_) {
        updater_->setOnPendingUpdateChange([weak = QPointer<AppModel>(this)] {
            if (weak) {
                weak->setPendingUpdate(weak->updater_->pendingUpdateVersion());
            }
        });
    }
    // The login item as the system has it, which the user may have changed elsewhere.
    publishLaunchAtLogin(services_.loginItem->isEnabled());
    // Agents' hook events can arrive from here on. A render run must not take the hook port from a running
    // copy of the application.
    if (!services_.isDevRun) {
        hookIntake_.start();
    }
    // The watchers and what the views show first: the other edition, activation, the system's
    // sleep, the lid, the agents' hooks and the global shortcuts.
    refreshOtherEdition();
    observeActivation();
    observeSystemSleep();
    observeClamshell();
    refreshInstallState();
    if (!services_.isDevRun) {
        makeHotKeys();
    }
    // From here on changes are saved and passes run.
    loading_ = false;
    // The 2-s pass that follows time-based rules between events. A lid change is also seen here when no lid
    // watcher could be made.
    timer_ = services_.queue->repeating(2.0, 0.5, [weak = QPointer<AppModel>(this)] {
        if (weak) {
            weak->evaluate();
        }
    });
    // The first decision at once, rather than 2 s later.
    evaluate();
}

AppModel::~AppModel() = default;

Date AppModel::now() const {
    return services_.clock->now();
}

// MARK: - Start-up pieces

void AppModel::observeActivation() {
    if (!services_.observeActivation) {
        return;
    }
    auto observation =
        services_.observeActivation([queue = services_.queue, weak = QPointer<AppModel>(this)] {
            queue->post([weak] {
                if (weak) {
                    weak->refreshOtherEdition();
                }
            });
        });
    if (observation) {
        observations_.push_back(std::move(observation));
    }
}

void AppModel::observeSystemSleep() {
    if (!services_.observeSystemSleep) {
        return;
    }
    // The watcher calls these on the main thread. The sleep entry is written inside the call: the
    // system may go to sleep as soon as it returns.
    const QPointer<AppModel> weak(this);
    auto observation = services_.observeSystemSleep(
        [weak] {
            if (weak) {
                weak->systemWillSleep();
            }
        },
        [weak] {
            if (weak) {
                weak->systemDidWake();
            }
        });
    if (observation) {
        observations_.push_back(std::move(observation));
    }
}

void AppModel::observeClamshell() {
    lid_.watch();
}

void AppModel::makeHotKeys() {
    if (!services_.makeHotKeys) {
        return;
    }
    hotKeys_ = services_.makeHotKeys([weak = QPointer<AppModel>(this)](HotKeys::Action action) {
        if (weak) {
            weak->hotKeyAction(action);
        }
    });
    if (!hotKeys_) {
        return;
    }
    if (shortcutsEnabled_) {
        hotKeys_->registerKeys();
    } else {
        hotKeys_->unregisterKeys();
    }
}

void AppModel::hotKeyAction(HotKeys::Action action) {
    switch (action) {
    case HotKeys::Action::toggleAgent:
        setAgent(!agentOn_);
        break;
    case HotKeys::Action::toggleManual:
        if (manualOn()) {
            stopManual(false);
        } else {
            startManual(manualDefault_);
        }
        break;
    }
}

// MARK: - Operations

void AppModel::clearError(const AppError::Source &source) {
    if (error_ && error_->source == source) {
        setError(std::nullopt);
    }
}

void AppModel::setAgent(bool on) {
    if (on == agentOn_) {
        return;
    }
    setAgentOn(on);
    appendLog(ActivityLog::agentEntry(on, power_, now()));
    if (on) {
        refreshInstallState();
    }
    saveSettings();
    evaluate();
}

void AppModel::refreshOtherEdition() {
    lastOtherEditionCheck_ = now();
    const Edition other = edition_ == Edition::appStore ? Edition::direct : Edition::appStore;
    setOtherEditionInstalled(services_.applicationFolders.holdsEntry(bundleID(other)));
}

void AppModel::appendLog(const ActivityEntry &entry) {
    log_.append(entry);
    setLogEntries(log_.entries());
}

// MARK: - Glyph

bool AppModel::isPaused() const {
    if (!manualOn() && !agentOn_) {
        return false;
    }
    if (keepAwakeRefused_) {
        return true;
    }
    using Kind = PolicyDecision::Reason::Kind;
    switch (decision_.reason.kind) {
    case Kind::batteryFloor:
    case Kind::thermal:
    case Kind::unplugged:
    case Kind::lowPowerMode:
        return true;
    default:
        return false;
    }
}

MenuBarGlyph AppModel::menuBarGlyph() const {
    bool needsYou = false;
    if (agentOn_) {
        for (const AgentOverviewRow &row : rows_) {
            needsYou = needsYou || row.status == AgentStatus::needsYou;
        }
    }
    return MenuBarGlyph{.manual = manualOn(), .agent = agentOn_, .paused = isPaused(), .needsYou = needsYou};
}

void AppModel::refreshGlyph() {
    update(glyph_, menuBarGlyph(), &AppModel::menuBarGlyphChanged);
}

void AppModel::wireParts() {
    // The owned parts announce through the controller's own signals, which the views observe.
    QObject::connect(&manual_, &ManualMode::untilChanged, this, &AppModel::manualUntilChanged);
    QObject::connect(&manual_, &ManualMode::startedAtChanged, this, &AppModel::manualStartedAtChanged);
    QObject::connect(&manual_, &ManualMode::isClockChanged, this, &AppModel::manualIsClockChanged);
    QObject::connect(&quotaWake_, &UsageLimitWake::scheduledAtChanged, this,
                     &AppModel::scheduledWakeAtChanged);
    quotaWake_.onScheduled = [this](Date at) { logScheduledWake(at); };

    // The glyph follows its inputs here, in one place, so that no setter can forget it. Made before
    // the preferences load, which already moves two of them.
    for (auto changed : {&AppModel::manualUntilChanged, &AppModel::agentOnChanged, &AppModel::rowsChanged,
                         &AppModel::decisionChanged, &AppModel::keepAwakeRefusedChanged}) {
        QObject::connect(this, changed, this, &AppModel::refreshGlyph);
    }
}

bool AppModel::lidModeAvailable() const {
    return edition_ == Edition::direct && helperStatus_ == HelperLink::Status::enabled();
}

// MARK: - Setters

void AppModel::setAgentOn(bool on) {
    update(agentOn_, on, &AppModel::agentOnChanged);
}

void AppModel::setRows(std::vector<AgentOverviewRow> rows) {
    update(rows_, std::move(rows), &AppModel::rowsChanged);
}

void AppModel::setDecision(PolicyDecision decision) {
    update(decision_, decision, &AppModel::decisionChanged);
}

void AppModel::setPower(PowerSnapshot power) {
    update(power_, power, &AppModel::powerChanged);
}

void AppModel::setHelperStatus(HelperLink::Status status) {
    update(helperStatus_, std::move(status), &AppModel::helperStatusChanged);
}

void AppModel::setHookRows(std::vector<AgentHookRow> rows) {
    update(hookRows_, std::move(rows), &AppModel::hookRowsChanged);
}

void AppModel::setLogEntries(std::vector<ActivityEntry> entries) {
    update(logEntries_, std::move(entries), &AppModel::logEntriesChanged);
}

void AppModel::setAwakeSince(std::optional<Date> since) {
    update(awakeSince_, since, &AppModel::awakeSinceChanged);
}

void AppModel::publishLaunchAtLogin(bool enabled) {
    update(launchAtLogin_, enabled, &AppModel::launchAtLoginChanged);
}

void AppModel::setError(std::optional<AppError> error) {
    update(error_, std::move(error), &AppModel::errorChanged);
}

void AppModel::setOtherEditionInstalled(bool installed) {
    update(otherEditionInstalled_, installed, &AppModel::otherEditionInstalledChanged);
}

void AppModel::setVerifiedAgents(std::set<AgentKind> agents) {
    update(verifiedAgents_, std::move(agents), &AppModel::verifiedAgentsChanged);
}

void AppModel::setSetupDismissed(std::set<AgentKind> agents) {
    update(setupDismissed_, std::move(agents), &AppModel::setupDismissedChanged);
}

void AppModel::setSetupStatus(SetupStatus status) {
    update(setupStatus_, std::move(status), &AppModel::setupStatusChanged);
}

void AppModel::setSettingsTab(SettingsTab tab) {
    update(settingsTab_, tab, &AppModel::settingsTabChanged);
}

void AppModel::setShowingWelcome(bool showing) {
    update(showingWelcome_, showing, &AppModel::showingWelcomeChanged);
}

void AppModel::setLidSummary(std::optional<LidSummary> summary) {
    lid_.setSummary(std::move(summary));
}

void AppModel::setPendingUpdate(std::optional<std::string> version) {
    update(pendingUpdate_, std::move(version), &AppModel::pendingUpdateChanged);
}

void AppModel::setAlertPermission(AlertPermission permission) {
    update(alertPermission_, permission, &AppModel::alertPermissionChanged);
}

void AppModel::setOtherKeepAwake(std::vector<OtherKeepAwake> list) {
    update(otherKeepAwake_, std::move(list), &AppModel::otherKeepAwakeChanged);
}

void AppModel::setHeldGlyph(std::optional<MenuBarGlyph> glyph) {
    update(heldGlyph_, glyph, &AppModel::heldGlyphChanged);
}

} // namespace pelimor
