// The evaluation pass: sessions, power and settings in, the keep-awake decision out. It runs every
// 2 s from the timer, after every change of a mode or a policy setting, on lid changes and at the end
// of start-up.

#include "PelimorUI/AppModel.h"

#include "PelimorCore/PolicyEngine.h"

#include <algorithm>

namespace pelimor {

void AppModel::evaluate() {
    if (loading_ || previewFrozen_) {
        return;
    }
    const Date now = this->now();
    lastEvaluate_ = now;
    if (endManualIfDue(now)) {
        return; // stopping Manual mode ran a fresh pass of its own
    }
    followTranscriptsAndTimers(now);
    readPower();
    pollHelperStatus(now);
    scanProcesses(now);
    lookForOtherEdition(now);
    retryListenerIfDown(now);
    const std::vector<AgentSession> sessions = collectSessions(now);
    publishRows(sessions);
    const PolicySettings effective = effectiveSettings();
    holdNapActivity();
    const std::vector<AgentSession> considered = consideredSessions(sessions);
    const PolicyDecision decision =
        PolicyEngine::decide(manualUntil_, agentOn_, considered, power_, effective, overrides_, now);
    carryOut(decision, sessions, considered, now);
    handleLidAndScreen(decision, sessions, now);
    previousDecision_ = decision;
    setDecision(decision);
    emit evaluated();
}

bool AppModel::endManualIfDue(Date now) {
    if (manualUntil_ && *manualUntil_ <= now) {
        stopManual(true);
        return true;
    }
    return false;
}

void AppModel::followTranscriptsAndTimers(Date now) {
    const std::vector<AgentSession> tracked = tracker_.orderedSessions();
    for (const std::string &key : transcripts_.grownSessions(tracked)) {
        tracker_.noteActivity(key, now);
    }
    tracker_.tick(now);
}

void AppModel::readPower() {
    setPower(powerMonitor_.snapshot());
}

void AppModel::pollHelperStatus(Date now) {
    // Every pass while an installation is awaited, so that the Lid closed tab opens at once.
    if (!awaitingHelperApproval_ && now - lastHelperStatusCheck_ <= 8) {
        return;
    }
    lastHelperStatusCheck_ = now;
    const HelperLink::Status old = helperStatus_;
    const HelperLink::Status status = edition_ == Edition::appStore
                                          ? HelperLink::Status::unavailable("Not in the App Store version")
                                          : services_.helper->status();
    setHelperStatus(status);
    if (status != HelperLink::Status::enabled()) {
        return;
    }
    clearError(AppError::Source::of(AppError::Source::Kind::helper));
    if (awaitingHelperApproval_ && old != HelperLink::Status::enabled()) {
        awaitingHelperApproval_ = false;
        if (onHelperBecameReady) {
            onHelperBecameReady();
        }
    }
}

void AppModel::scanProcesses(Date) {
    // The process and other-application scans (every 8 s, direct edition) come with the
    // evaluation pass's chores.
    refreshSetupStatus();
}

void AppModel::lookForOtherEdition(Date now) {
    if (now - lastOtherEditionCheck_ > 30) {
        refreshOtherEdition();
    }
}

void AppModel::retryListenerIfDown(Date) {
    // Restarting a failed listener comes with the hook intake.
}

std::vector<AgentSession> AppModel::collectSessions(Date) {
    // Sessions seen only from busy agent processes join these with the process scan.
    return tracker_.orderedSessions();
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
    napActivity_ = agentOn_ || manualOn();
}

std::vector<AgentSession> AppModel::consideredSessions(const std::vector<AgentSession> &sessions) const {
    std::vector<AgentSession> considered;
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(considered),
                 [this](const AgentSession &session) { return !noWakeAgents_.contains(session.agent); });
    return considered;
}

void AppModel::carryOut(const PolicyDecision &, const std::vector<AgentSession> &,
                        const std::vector<AgentSession> &considered, Date now) {
    // The actions between the previous decision and this one (assertions, helper calls, heartbeat),
    // the activity-log entries, the safety notification and the lid handling come with the
    // evaluation pass's chores.
    updateQuotaWake(considered, now);
}

} // namespace pelimor
