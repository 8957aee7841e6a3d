// The evaluation pass: sessions, power and settings in, the keep-awake decision out, carried out
// through the assertions and the helper daemon, logged and published. It runs every 2 s from the
// timer, after hook events (at most one per 0.3 s), after every change of a mode or a policy
// setting, on lid changes and at the end of start-up. Its costly chores (helper status, process
// and lock scans, the other edition, the listener retry) run at most every 8 or 30 s.

#include "PelimorApp/AppModel.h"

#include "PelimorApp/ApplicationName.h"
#include "PelimorCore/PolicyEngine.h"
#include "platform/log/SystemLog.h"

#include <algorithm>

namespace pelimor {

namespace {

/// How often the helper's status is read and processes and locks are scanned.
constexpr TimeInterval choreInterval = 8;
/// How often the other edition is looked for.
constexpr TimeInterval otherEditionInterval = 30;
/// Another application's lock counts once it has been held this long: a short lock (a video's
/// few minutes, an installer) is no reason to name its holder.
constexpr TimeInterval otherKeepAwakeMinimumAge = 300;

/// Shown while the lock is refused, so that a computer that sleeps while an agent works is explained.
constexpr std::string_view keepAwakeRefusedMessage =
    "The computer is not being kept awake: the system refused Pelimor's sleep lock, or systemd-logind "
    "could not be reached. Pelimor keeps asking.";

bool contains(const std::vector<PolicyAction> &actions, PolicyAction action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

} // namespace

void AppModel::evaluate() {
    // Start-up runs its own pass once everything is loaded, and a staged preview must not be
    // overwritten by the real state.
    if (loading_ || previewFrozen()) {
        return;
    }
    // One time for the whole pass, so that every rule and every log line agree on it.
    const Date now = this->now();
    hookIntake_.passStarted(now);
    // However the pass ends, the hook intake counts its 0.3 s from here on.
    struct EndMark {
        AppModel &model;
        ~EndMark() { model.hookIntake_.passEnded(model.now()); }
    } endMark{*this};
    // A Manual period that ran out ends before anything is decided on it.
    if (endManualIfDue(now)) {
        return; // stopping Manual mode ran a fresh pass of its own
    }
    // Bring the inputs up to date: transcript growth and the tracker's timed rules, power, and the
    // chores that run only every 8 or 30 s (helper status, processes and locks, the other edition,
    // a listener to start again).
    followTranscriptsAndTimers(now);
    readPower();
    pollHelperStatus(now);
    scanProcesses(now);
    lookForOtherEdition(now);
    hookIntake_.retryIfDown(now);
    // The sessions every view shows, and the subset and settings the decision is made on: agents
    // the user kept from waking the computer are shown but not counted.
    const std::vector<AgentSession> sessions = collectSessions(now);
    publishRows(sessions);
    const PolicySettings effective = effectiveSettings();
    holdNapActivity();
    // Filtered into a copy only when some agent is excluded; otherwise the pass's own list serves.
    std::vector<AgentSession> filtered;
    const bool excluding = std::any_of(sessions.begin(), sessions.end(), [this](const AgentSession &session) {
        return noWakeAgents_.contains(session.agent);
    });
    if (excluding) {
        filtered = consideredSessions(sessions);
    }
    const std::vector<AgentSession> &considered = excluding ? filtered : sessions;
    // The decision, and the changes it asks for against the last one.
    const PolicyDecision decision =
        PolicyEngine::decide(manualUntil(), agentOn_, considered, power_, effective, overrides_, now);
    const std::vector<PolicyAction> actions = PolicyEngine::actions(previousDecision_, decision, power_);
    // Carry it out: the screen lock, the keep-awake lock and the helper's lid-closed mode, then
    // say what changed in the log and, for a safety stop, to the user.
    lid_.holdScreen(decision, power_);
    runActions(actions, now);
    const KeepAwakeHold hold = holdKeepAwake(decision, actions, now);
    sendHeartbeat(decision);
    logChanges(decision, actions, sessions, hold, now);
    notifySafetyStop(decision, actions, sessions, now);
    // What depends on the decision just carried out: the helper's wake before a usage-limit reset,
    // and the lid's edges with the displays around them.
    updateQuotaWake(considered, now);
    lid_.passEnded(decision, power_, tracker_, log_, now);
    // Published last, so that a view woken by the change sees the whole pass's state.
    previousDecision_ = decision;
    setDecision(decision);
    emit evaluated();
}

bool AppModel::endManualIfDue(Date now) {
    if (manual_.isDue(now)) {
        stopManual(true);
        return true;
    }
    return false;
}

void AppModel::followTranscriptsAndTimers(Date now) {
    for (const std::string &key : transcripts_.grownSessions(tracker_.sessions())) {
        tracker_.noteActivity(key, now);
    }
    tracker_.tick(now);
}

void AppModel::readPower() {
    setPower(powerMonitor_.snapshot());
}

void AppModel::pollHelperStatus(Date now) {
    // While the user is approving the helper, every pass looks, so that the Lid closed tab opens
    // as soon as the approval is given.
    if (!awaitingHelperApproval_ && !(now - lastHelperStatusCheck_ > choreInterval)) {
        return;
    }
    lastHelperStatusCheck_ = now;
    const bool wasEnabled = helperStatus_ == HelperLink::Status::enabled();
    HelperLink::Status fresh = edition_ == Edition::appStore
                                   ? HelperLink::Status::unavailable("Not in the App Store version")
                                   : services_.helper->status();
    const bool enabled = fresh == HelperLink::Status::enabled();
    setHelperStatus(std::move(fresh));
    // A helper that came up ends an installation's error; one that stays up keeps a removal's.
    if (enabled && !wasEnabled) {
        clearError(AppError::Source::of(AppError::Source::Kind::helper));
    }
    // The registration's own refresh may have published the enabled helper already, so an awaited
    // helper is announced once it is seen enabled, whatever the last status was.
    if (awaitingHelperApproval_ && enabled) {
        awaitingHelperApproval_ = false;
        if (onHelperBecameReady) {
            onHelperBecameReady();
        }
    }
}

void AppModel::scanProcesses(Date now) {
    if (!(now - lastScan_ > choreInterval)) {
        return;
    }
    lastScan_ = now;
    // The sandboxed edition cannot see other processes.
    if (edition_ == Edition::direct) {
        processes_ = scanner_.agentProcesses();
        std::vector<platform::ProcessID> pids;
        pids.reserve(processes_.size());
        for (const AgentProcess &process : processes_) {
            pids.push_back(process.pid);
        }
        activityStates_ = activity_.update(pids, now);
        hookIntake_.endSessionsOfEndedAgents(now);
        setOtherKeepAwake(otherScanner_.scan(now, otherKeepAwakeMinimumAge, [this](std::int32_t pid) {
            return applicationName(pid, *services_.processes, services_.desktopApplications);
        }));
    }
    // A refresh reads the setup status along with the rest.
    if (!repairHooksOfRemovedTools()) {
        refreshSetupStatus();
    }
    weighHookEvidence();
}

void AppModel::lookForOtherEdition(Date now) {
    if (now - lastOtherEditionCheck_ > otherEditionInterval) {
        refreshOtherEdition();
    }
}

std::vector<AgentSession> AppModel::collectSessions(Date now) {
    // A session whose agent process is still busy is active, whatever its hooks last said. Noting
    // activity may call the observer, so the table is read first and changed after.
    std::vector<std::string> busy;
    for (const auto &[key, session] : tracker_.sessions()) {
        if (ProcessActivity::keepsWorking(session, processes_, activityStates_)) {
            busy.push_back(key);
        }
    }
    for (const std::string &key : busy) {
        tracker_.noteActivity(key, now);
    }
    // An agent that asks before it runs a command, and then starts one, was answered: some ask even
    // for commands the user approved for good, and send nothing more until the command ends.
    std::vector<HookSignal> answered;
    for (const auto &[key, session] : tracker_.sessions()) {
        if (auto command = ProcessActivity::answeringCommand(session, processes_, activityStates_)) {
            answered.push_back(HookSignal{.agent = session.agent,
                                          .sessionID = session.sessionID,
                                          .kind = HookSignal::Kind::activity,
                                          .eventName = {},
                                          .activity = std::move(command),
                                          .receivedAt = now});
        }
    }
    for (const HookSignal &signal : answered) {
        tracker_.apply(signal);
    }
    std::vector<AgentSession> sessions = tracker_.orderedSessions();
    // Processes that wait for the user, each on its own word: those whose hooks said the turn
    // ended, and, while their events can reach the listener, those whose hooks will say when a turn
    // begins and that no session of theirs covers yet (an agent opened and not prompted, repainting
    // its interface); those a done session's events came from; and, for a session whose events
    // named no process, the one process that could have sent them. Those whose hooks were turned
    // off or removed since count by their CPU again.
    ProcessActivity::Evidence evidence;
    evidence.quiet = hookIntake_.quietAgentProcesses(processes_);
    if (!hookIntake_.listenerDown()) {
        evidence.quiet.insert(reportingThroughHooks_.begin(), reportingThroughHooks_.end());
    }
    evidence.silenced = silencedHooks_;
    evidence.sessionProcesses = hookIntake_.sessionProcesses(processes_);
    evidence.hooksLoaded = hooksLoaded_;
    std::vector<AgentSession> seen =
        ProcessActivity::sessions(processes_, activityStates_, sessions, now, evidence);
    sessions.insert(sessions.end(), std::make_move_iterator(seen.begin()),
                    std::make_move_iterator(seen.end()));
    return sessions;
}

void AppModel::publishRows(const std::vector<AgentSession> &sessions) {
    std::set<AgentKind> connected;
    std::set<AgentKind> detected;
    for (const AgentHookRow &row : hookRows_) {
        if (row.detected) {
            detected.insert(row.agent);
            if (row.installed) {
                connected.insert(row.agent);
            }
        }
    }
    setRows(AgentOverview::rows(sessions, connected, detected, processes_));
}

PolicySettings AppModel::effectiveSettings() const {
    PolicySettings effective = settings_;
    effective.lidClosedMode = settings_.lidClosedMode && lidModeAvailable();
    effective.holdForQuotaReset = lidModeAvailable();
    return effective;
}

void AppModel::holdNapActivity() {
    const bool modeOn = agentOn_ || manualOn();
    if (modeOn && !napActivity_) {
        napActivity_ = NapActivity{std::string(NapActivity::watchingReason)};
    } else if (!modeOn && napActivity_) {
        napActivity_.reset();
    }
}

std::vector<AgentSession> AppModel::consideredSessions(const std::vector<AgentSession> &sessions) const {
    std::vector<AgentSession> considered;
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(considered),
                 [this](const AgentSession &session) { return !noWakeAgents_.contains(session.agent); });
    return considered;
}

void AppModel::runActions(const std::vector<PolicyAction> &actions, Date now) {
    const std::shared_ptr<HelperLink> helper = services_.helper;
    // Helper calls run after the pass, in the order of the actions, and the pass does not wait
    // for their answers.
    for (const PolicyAction action : actions) {
        switch (action) {
        case PolicyAction::acquireAssertion:
            // A refusal leaves `awakeSince` absent; later passes ask again.
            if (assertion_.acquire(SleepAssertion::keepAwakeReason)) {
                setAwakeSince(now);
            }
            break;
        case PolicyAction::releaseAssertion:
            assertion_.release();
            setAwakeSince(std::nullopt);
            break;
        case PolicyAction::enableLidMode:
            services_.queue->post([helper] { helper->setLidMode(true, {}); });
            break;
        case PolicyAction::disableLidMode:
            services_.queue->post([helper] { helper->setLidMode(false, {}); });
            break;
        case PolicyAction::forceSleep:
            services_.queue->post([helper] { helper->sleepNow(); });
            break;
        }
    }
}

AppModel::KeepAwakeHold AppModel::holdKeepAwake(const PolicyDecision &decision,
                                                const std::vector<PolicyAction> &actions, Date now) {
    if (!decision.keepAwake) {
        return {};
    }
    // Asked once per pass: on the system's lock the answer is a poll of logind's pipe, and the log
    // lines and the refusal note must both follow this one answer.
    if (assertion_.isHeld()) {
        return {};
    }
    // The actions take the assertion only when a decision starts keeping awake; one refused there
    // waits for the next pass. One the system refused before, or dropped since, is asked for on
    // every pass while it is still wanted.
    if (contains(actions, PolicyAction::acquireAssertion)) {
        return {.refused = true};
    }
    if (assertion_.acquire(SleepAssertion::keepAwakeReason)) {
        setAwakeSince(now);
        return {.regained = true};
    }
    setAwakeSince(std::nullopt);
    return {.refused = true};
}

void AppModel::sendHeartbeat(const PolicyDecision &decision) {
    if (!decision.disableLidSleep) {
        return;
    }
    // Every pass renews the helper's lease. A helper that answers false has lost lid-closed mode
    // (it restarted, or its lease ran out): it is asked again while the published decision still
    // wants it when the answer comes.
    const std::shared_ptr<HelperLink> helper = services_.helper;
    services_.queue->post([weak = QPointer<AppModel>(this), helper] {
        if (!weak) {
            return;
        }
        helper->heartbeat([weak, helper](bool alive) {
            if (!alive && weak && weak->decision_.disableLidSleep) {
                helper->setLidMode(true, {});
            }
        });
    });
}

void AppModel::logChanges(const PolicyDecision &decision, const std::vector<PolicyAction> &actions,
                          const std::vector<AgentSession> &sessions, KeepAwakeHold hold, Date now) {
    std::vector<ActivityEntry> entries =
        ActivityLog::entries(previousDecision_, decision, actions, sessions, power_, now);
    using Kind = ActivityEntry::Kind;
    const bool refused = hold.refused;
    if (refused) {
        // Nothing keeps the computer awake, whatever the decision says: no line may claim it does.
        std::erase_if(entries, [](const ActivityEntry &entry) {
            return entry.kind == Kind::keptAwake || entry.kind == Kind::stillAwake;
        });
    } else if (keepAwakeRefused_) {
        // The lock was refused up to this pass, so nothing kept the computer awake that could now
        // let it sleep.
        std::erase_if(entries, [](const ActivityEntry &entry) {
            return entry.kind == Kind::allowedSleep || entry.kind == Kind::safetyStop;
        });
    }
    if (hold.regained) {
        // The line the refused acquisition could not write, now that the assertion holds.
        std::erase_if(entries, [](const ActivityEntry &entry) { return entry.kind == Kind::stillAwake; });
        entries.insert(entries.begin(),
                       ActivityEntry(now, Kind::keptAwake,
                                     ActivityLog::describe(decision.reason, sessions, now), power_));
    }
    setKeepAwakeRefused(refused);
    if (entries.empty()) {
        return;
    }
    log_.append(entries);
    setLogEntries(log_.entries());
}

void AppModel::setKeepAwakeRefused(bool refused) {
    if (!update(keepAwakeRefused_, refused, &AppModel::keepAwakeRefusedChanged)) {
        return;
    }
    const auto source = AppError::Source::of(AppError::Source::Kind::keepAwake);
    if (refused) {
        platform::systemLog("Pelimor: could not keep the computer awake: the sleep lock was refused or "
                            "systemd-logind could not be reached; asking again on every pass");
        setError(AppError{source, std::string(keepAwakeRefusedMessage)});
    } else {
        clearError(source);
    }
}

void AppModel::notifySafetyStop(const PolicyDecision &decision, const std::vector<PolicyAction> &actions,
                                const std::vector<AgentSession> &sessions, Date now) {
    // Only the pass that lets the computer sleep for a safety reason tells the user; later passes
    // with the same reason have nothing new to say.
    if (!decision.isSafetyStop() || !contains(actions, PolicyAction::releaseAssertion) || !safetyAlerts_) {
        return;
    }
    std::string text = ActivityLog::describe(decision.reason, sessions, now);
    const auto working = std::find_if(sessions.begin(), sessions.end(), [](const AgentSession &session) {
        return session.state == AgentState::working;
    });
    if (working != sessions.end()) {
        text += " while " + std::string(displayName(working->agent)) + " was working";
    }
    text += ".";
    notifier_->postSafetyStop(text);
}

} // namespace pelimor
