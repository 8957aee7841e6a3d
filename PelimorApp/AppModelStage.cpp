// Preview staging: the render modes write a made-up state into the controller and draw it. Staging
// freezes the controller for good, so that no pass, installation refresh or setup-state save
// overwrites the staged state (or the user's files) while the images are drawn.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/ManualLimit.h"

#include <algorithm>

namespace pelimor {

namespace {

/// What a staged agent that still waits for its first event is told.
constexpr const char *stagedStepNote =
    "The Codex app has been open since 27 Sep 2026, before the hooks were added. Quit it and open it again.";

bool contains(const std::vector<AgentKind> &agents, AgentKind agent) {
    return std::find(agents.begin(), agents.end(), agent) != agents.end();
}

} // namespace

void AppModel::stage(const PreviewState &state) {
    setOtherKeepAwake(state.otherKeepAwake);
    previewFrozen_ = true;

    const Date current = now();
    const Calendar calendar = services_.calendar();
    DateComponents tenOClock = calendar.components(current);
    tenOClock.hour = 10;
    tenOClock.minute = 0;
    tenOClock.second = 0;
    const Date clock = calendar.date(tenOClock).value_or(current);
    previewClock_ = clock;

    if (!state.manualLeft) {
        setManualUntil(std::nullopt);
        setManualStartedAt(std::nullopt);
    } else {
        const TimeInterval left = *state.manualLeft;
        setManualUntil(current + left > Date::distantFuture() - 1 ? ManualLimit::farFuture : clock + left);
        setManualStartedAt(clock + left - state.manualTotal);
    }
    setManualIsClock(state.manualClock);
    setAgentOn(state.agentOn);
    setRows(state.rows);
    setDecision(state.decision);
    setPower(state.power);

    std::vector<AgentHookRow> hookRows;
    for (const AgentKind agent : allAgentKinds) {
        if (!hasHooks(agent)) {
            continue;
        }
        const bool installed = contains(state.connected, agent);
        hookRows.push_back({.agent = agent,
                            .installed = installed,
                            .detected = installed || contains(state.found, agent),
                            .configPath = "~/." + std::string(rawValue(agent))});
    }
    setHookRows(std::move(hookRows));

    std::set<AgentKind> verified;
    for (const AgentKind agent : state.connected) {
        if (!contains(state.unverified, agent)) {
            verified.insert(agent);
        }
    }
    setVerifiedAgents(std::move(verified));
    setSetupDismissed({});

    // An unverified agent is staged to show its finishing-steps reminder, which only appears while a
    // step is left. So the first step counts as done only when a later one is not: an agent with a
    // single step (Codex) keeps it open.
    SetupStatus setup;
    for (const AgentKind agent : state.unverified) {
        const std::vector<AgentSetupGuide::Step> steps = AgentSetupGuide::steps(agent);
        std::vector<AgentSetupGuide::StepStatus> statuses;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i == 0 && steps.size() > 1) {
                statuses.push_back({steps[i], true, std::nullopt});
            } else {
                statuses.push_back({steps[i], false, std::string(stagedStepNote)});
            }
        }
        if (!statuses.empty()) {
            setup[agent] = std::move(statuses);
        }
    }
    setSetupStatus(std::move(setup));

    setAwakeSince(state.awakeFor ? std::optional<Date>(clock - *state.awakeFor) : std::nullopt);
    setLidSummary(state.lidSummary);
    stagedWeekStats_ = state.weekStats;
    setPendingUpdate(state.update);
    setHelperStatus(state.helper);
    previewQuestion_ = state.question;
    if (state.log) {
        setLogEntries(*state.log);
    }

    // Staged, not chosen: while loading the setting is neither saved nor followed by a pass.
    const bool wasLoading = loading_;
    loading_ = true;
    PolicySettings staged = settings_;
    staged.lidClosedMode = state.lidMode;
    setSettings(staged);
    loading_ = wasLoading;

    setError(std::nullopt);
}

} // namespace pelimor
