#include "PelimorUI/preview/PreviewStage.h"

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

void PreviewStage::stage(AppModel &model, const State &state) {
    model.setOtherKeepAwake(state.otherKeepAwake);
    // A second staging keeps the stage, so that the views read the earlier stage's week and
    // question until this one writes its own, as they would of the controller's own fields.
    if (!model.preview_) {
        model.preview_.emplace();
    }
    AppModel::StagedPreview &stage = *model.preview_;

    const Date current = model.now();
    const Calendar calendar = model.services_.calendar();
    DateComponents tenOClock = calendar.components(current);
    tenOClock.hour = 10;
    tenOClock.minute = 0;
    tenOClock.second = 0;
    const Date clock = calendar.date(tenOClock).value_or(current);
    stage.clock = clock;

    if (!state.manualLeft) {
        model.manual_.restore(std::nullopt, std::nullopt, state.manualClock);
    } else {
        const TimeInterval left = *state.manualLeft;
        model.manual_.restore(current + left > Date::distantFuture() - 1 ? ManualLimit::farFuture
                                                                         : clock + left,
                              clock + left - state.manualTotal, state.manualClock);
    }
    model.setAgentOn(state.agentOn);
    model.setRows(state.rows);
    model.setDecision(state.decision);
    model.setPower(state.power);

    std::vector<AppModel::AgentHookRow> hookRows;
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
    model.setHookRows(std::move(hookRows));

    std::set<AgentKind> verified;
    for (const AgentKind agent : state.connected) {
        if (!contains(state.unverified, agent)) {
            verified.insert(agent);
        }
    }
    model.setVerifiedAgents(std::move(verified));
    model.setSetupDismissed({});

    // An unverified agent is staged to show its finishing-steps reminder, which only appears while a
    // step is left. So the first step counts as done only when a later one is not: an agent with a
    // single step (Codex) keeps it open.
    AppModel::SetupStatus setup;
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
    // A connected Codex shows its hooks working only with its approval recorded: staged as seen.
    for (const AgentKind agent : model.verifiedAgents()) {
        std::vector<AgentSetupGuide::StepStatus> statuses;
        for (const AgentSetupGuide::Step &step : AgentSetupGuide::steps(agent)) {
            if (step.check == AgentSetupGuide::Check::codexTrust) {
                statuses.push_back({step, true, std::nullopt});
            }
        }
        if (!statuses.empty()) {
            setup[agent] = std::move(statuses);
        }
    }
    model.setSetupStatus(std::move(setup));

    model.setAwakeSince(state.awakeFor ? std::optional<Date>(clock - *state.awakeFor) : std::nullopt);
    model.setLidSummary(state.lidSummary);
    stage.weekStats = state.weekStats;
    model.setPendingUpdate(state.update);
    model.setHelperStatus(state.helper);
    stage.question = state.question;
    if (state.log) {
        model.setLogEntries(*state.log);
    }

    // Staged, not chosen: while loading the setting is neither saved nor followed by a pass.
    const bool wasLoading = model.loading_;
    model.loading_ = true;
    PolicySettings staged = model.settings_;
    staged.lidClosedMode = state.lidMode;
    model.setSettings(staged);
    model.loading_ = wasLoading;

    model.setError(std::nullopt);
}

} // namespace pelimor
