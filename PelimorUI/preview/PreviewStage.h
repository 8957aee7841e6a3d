#pragma once
// Preview staging: the render modes (and the view tests) draw the panel and the main window in
// made-up states. This writes such a state into a controller, the frozen clock, the week's figures
// and the waiting question into the one field the controller keeps for a staged preview. Staging
// freezes the controller for good, so that no pass, installation refresh or setup-state save
// overwrites the staged state (or the user's files) while the images are drawn. The running
// application never stages; the controller only asks whether it was staged and what the stage holds.

#include "PelimorApp/AppModel.h"

namespace pelimor {

class PreviewStage {
public:
    /// One complete staged state; the defaults are what every sample state starts from.
    struct State {
        /// Seconds from the staged clock to the manual end; none: Manual mode off; so far that the
        /// end passes the far future: no time limit.
        std::optional<TimeInterval> manualLeft;
        TimeInterval manualTotal = 3600;
        bool manualClock = false;
        bool agentOn = false;
        std::vector<AgentOverviewRow> rows;
        PolicyDecision decision = PolicyDecision::off();
        PowerSnapshot power{.onAC = false, .batteryPercent = 84};
        std::vector<AgentKind> connected = {AgentKind::claude, AgentKind::codex, AgentKind::gemini,
                                            AgentKind::cursor};
        /// Detected but not connected.
        std::vector<AgentKind> found;
        /// Connected, with no event delivered yet.
        std::vector<AgentKind> unverified;
        std::optional<TimeInterval> awakeFor;
        std::optional<LidSummary> lidSummary;
        HelperLink::Status helper = HelperLink::Status::enabled();
        bool lidMode = true;
        std::optional<std::string> question;
        /// None keeps the real log's entries.
        std::optional<std::vector<ActivityEntry>> log;
        std::optional<WeekStats> weekStats;
        std::optional<std::string> update;
        std::vector<OtherKeepAwake> otherKeepAwake;
    };

    /// Writes `state` into `model` at a clock frozen at 10:00 today, and freezes its evaluation,
    /// installation refreshes and setup-state saves for the rest of its life.
    static void stage(AppModel &model, const State &state);

private:
    PreviewStage() = delete;
};

} // namespace pelimor
