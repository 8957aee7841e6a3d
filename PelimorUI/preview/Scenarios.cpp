/*
 * Builds the made-up states that the render modes stage, each a PreviewStage::State timed relative
 * to `now`. Small helpers make the decisions, the numbered sample rows and the power snapshots,
 * and menus() and windows() assemble them into named states. menus() lists the panel's states in
 * drawing order, and windows() pairs each window state with the tab it opens. sampleLog() and
 * lidSummary() supply the log and the lid summary that some states carry. forAppStore() turns any
 * finished state into one without lid content.
 */
#include "PelimorUI/preview/Scenarios.h"

#include "PelimorCore/ManualLimit.h"
#include "PelimorCore/OtherKeepAwake.h"

#include <QString>

#include <algorithm>

namespace pelimor {

namespace {

using Reason = PolicyDecision::Reason;
using Kind = Reason::Kind;
using State = PreviewStage::State;

// The fields are positional: this passes true first and `lidSleepOff` second, where asleep()
// passes false for both.
PolicyDecision awake(Reason reason, bool lidSleepOff = false) {
    return PolicyDecision{true, lidSleepOff, reason};
}

PolicyDecision asleep(Reason reason) {
    return PolicyDecision{false, false, reason};
}

/// A sample row; `ago` places its detail that many seconds before `now`.
AgentOverviewRow row(AgentKind agent, AgentStatus status, std::optional<std::string> hostApp,
                     std::optional<std::string> project, std::string detail, std::optional<TimeInterval> ago,
                     Date now) {
    // The id joins the agent's and the status's raw values, so two rows with the same agent and
    // status share an id; no state below puts two such rows together. The session key depends on
    // the agent alone.
    const std::string raw(rawValue(agent));
    return AgentOverviewRow{
        .id = raw + ":" + std::string(rawValue(status)),
        .agent = agent,
        .status = status,
        .hostApp = std::move(hostApp),
        .project = std::move(project),
        .detail = std::move(detail),
        .detailAt = ago ? std::optional<Date>(now - *ago) : std::nullopt,
        .sessionKey = raw + ":s",
    };
}

// The sample rows, by number.
AgentOverviewRow r1(Date now) {
    // Each row's last number is its `ago`; for example, r2's 360 puts its detail six minutes
    // before `now`, and a null `ago` (as in r4) leaves `detailAt` empty.
    return row(AgentKind::claude, AgentStatus::working, "Ghostty", "shop-api", "Running npm test", 8, now);
}
AgentOverviewRow r2(Date now) {
    return row(AgentKind::codex, AgentStatus::needsYou, "Terminal", "storefront-theme",
               "Asked to run npm run build", 360, now);
}
AgentOverviewRow r3(Date now) {
    return row(AgentKind::gemini, AgentStatus::idle, "iTerm", "docs-site", "Finished", 1200, now);
}
AgentOverviewRow r4(Date now) {
    return row(AgentKind::cursor, AgentStatus::closed, std::nullopt, std::nullopt, "Not running",
               std::nullopt, now);
}
AgentOverviewRow r5(Date now) {
    return row(AgentKind::claude, AgentStatus::idle, "Ghostty", "shop-api", "Finished", 720, now);
}
AgentOverviewRow r6(Date now) {
    return row(AgentKind::codex, AgentStatus::needsYou, "Terminal", "storefront-theme", "Asked", 360, now);
}
AgentOverviewRow r7(Date now) {
    return row(AgentKind::claude, AgentStatus::stalled, "Ghostty", "shop-api", "Running npm run e2e", 1020,
               now);
}
// r9 is this same row with its detail 12 seconds old instead of 40.
AgentOverviewRow r8(Date now, TimeInterval ago = 40) {
    return row(AgentKind::claude, AgentStatus::working, "Ghostty", "shop-api", "Editing App.swift", ago, now);
}
AgentOverviewRow r9(Date now) {
    return r8(now, 12);
}
AgentOverviewRow r10(Date now) {
    return row(AgentKind::claude, AgentStatus::working, "Ghostty", "shop-api", "Running npm run e2e", 4, now);
}
AgentOverviewRow r11(Date now) {
    return row(AgentKind::codex, AgentStatus::idle, "Terminal", "storefront-theme", "Finished", 3600, now);
}
AgentOverviewRow r12(Date now) {
    return row(AgentKind::claude, AgentStatus::working, "Terminal", "shop-api", "Running npm test", 3, now);
}
AgentOverviewRow r13(Date now) {
    return row(AgentKind::claude, AgentStatus::needsYou, "Terminal", "shop-api", "Asked", 20, now);
}
// r15 is this same finished row with its detail 400 seconds old instead of 30.
AgentOverviewRow r14(Date now, TimeInterval ago = 30) {
    return row(AgentKind::claude, AgentStatus::idle, "Terminal", "shop-api", "Finished · 1,284 tests passed",
               ago, now);
}
AgentOverviewRow r15(Date now) {
    return r14(now, 400);
}

// Starts from State's default power (not on AC, 84%), so only the percentage and the lid differ
// from a default state.
PowerSnapshot battery(int percent, bool lidClosed = false) {
    PowerSnapshot power = State{}.power;
    power.batteryPercent = percent;
    power.lidClosed = lidClosed;
    return power;
}

// Keeps the default 84% and only closes the lid.
PowerSnapshot lidClosed() {
    PowerSnapshot power = State{}.power;
    power.lidClosed = true;
    return power;
}

} // namespace

// One row per connected default agent: Claude working, Codex needing you, Gemini idle and Cursor
// closed.
std::vector<AgentOverviewRow> Scenarios::working(Date now) {
    return {r1(now), r2(now), r3(now), r4(now)};
}

// The order of the add() calls is the order the panel images are drawn in. Each state is built
// with designated initializers, which C++ requires to follow State's declaration order, so a field
// added to State must be named here in that same order.
std::vector<Scenarios::Menu> Scenarios::menus(Date now) {
    std::vector<Menu> menus;
    auto add = [&](std::string name, State state) { menus.push_back({std::move(name), std::move(state)}); };

    // All defaults: the decision is off and the four default agents are connected.
    add("off", {});
    add("others-awake", {.otherKeepAwake = {
                             {.pid = 101, .appName = "Zoom", .since = now - 900, .hint = std::nullopt},
                             {.pid = 102,
                              .appName = "Claude",
                              .since = now - 3600,
                              .hint = std::string(OtherKeepAwakeScanner::claudeHint)},
                         }});
    add("update", {.update = "1.0.2"});
    // 3552 seconds left is 59 min 12 s, and the decision's end, now + 3552, matches it.
    add("manual", {.manualLeft = 3552, .decision = awake(Reason::manual(now + 3552)), .awakeFor = 60});
    // Leaving `farFuture - now` puts the staged end exactly at the far future, which the stage
    // shows as no time limit.
    add("manual-unlimited", {.manualLeft = ManualLimit::farFuture - now,
                             .decision = awake(Reason::manual(ManualLimit::farFuture)),
                             .awakeFor = 1500});
    // Shows the clock form: 22320 seconds (6 h 12 min) left of a total of 28800 (8 h).
    add("manual-until", {.manualLeft = 22320,
                         .manualTotal = 28800,
                         .manualClock = true,
                         .decision = awake(Reason::manual(now + 21600)),
                         .awakeFor = 7920});
    add("agent", {.agentOn = true,
                  .rows = working(now),
                  .decision = awake(Reason::of(Kind::agentWorking), true),
                  .power = lidClosed(),
                  .awakeFor = 4320});
    add("agent-quiet",
        {.agentOn = true, .rows = {r5(now), r4(now)}, .decision = asleep(Reason::of(Kind::noAgentsWorking))});
    add("setup", {.agentOn = true,
                  .rows = {r1(now)},
                  .decision = awake(Reason::of(Kind::agentWorking)),
                  .connected = {AgentKind::claude, AgentKind::codex},
                  .unverified = {AgentKind::codex},
                  .awakeFor = 300});
    add("connect", {.agentOn = true,
                    .decision = asleep(Reason::of(Kind::noAgentsWorking)),
                    .connected = {},
                    .found = {AgentKind::claude, AgentKind::codex, AgentKind::cursor}});
    // Combines Manual mode (5050 of 7200 seconds left, with the end matching) and Agent mode with
    // a pending question, at 76% battery with the lid closed.
    add("waiting", {.manualLeft = 5050,
                    .manualTotal = 7200,
                    .agentOn = true,
                    .rows = {r6(now), r5(now)},
                    .decision = awake(Reason::manual(now + 5050), true),
                    .power = battery(76, true),
                    .awakeFor = 2280,
                    .question = "Run npm run build?"});
    add("stalled", {.agentOn = true,
                    .rows = {r7(now)},
                    .decision = awake(Reason::of(Kind::stalledGrace)),
                    .awakeFor = 2400});
    // The battery stands at the same 20% that the floor in the reason names.
    add("safety", {.agentOn = true,
                   .rows = {r8(now)},
                   .decision = asleep(Reason::batteryFloor(20)),
                   .power = battery(20)});
    add("paused", {.agentOn = true,
                   .rows = {r9(now)},
                   .decision = asleep(Reason::of(Kind::unplugged)),
                   .power = battery(72)});
    add("lid-summary", {.agentOn = true,
                        .rows = {r10(now), r11(now)},
                        .decision = awake(Reason::of(Kind::agentWorking), true),
                        .power = battery(61),
                        .awakeFor = 8160,
                        .lidSummary = lidSummary(now)});

    // The four demo states start from this one and change only the rows, the decision and
    // `awakeFor`. Each copies demoWorking rather than the one before, so only demo-needs-you
    // carries a question.
    const State demoWorking{.agentOn = true,
                            .rows = {r12(now)},
                            .decision = awake(Reason::of(Kind::agentWorking)),
                            .awakeFor = 360};
    add("demo-working", demoWorking);
    State needsYou = demoWorking;
    needsYou.rows = {r13(now)};
    needsYou.question = "Allow npm install?";
    needsYou.decision = awake(Reason::of(Kind::waitingOnUser));
    needsYou.awakeFor = 840;
    add("demo-needs-you", needsYou);
    State finished = demoWorking;
    finished.rows = {r14(now)};
    finished.decision = awake(Reason::of(Kind::justFinished));
    finished.awakeFor = 1320;
    add("demo-finished", finished);
    State asleepNow = demoWorking;
    asleepNow.rows = {r15(now)};
    asleepNow.decision = asleep(Reason::of(Kind::noAgentsWorking));
    // An asleep state shows no awake time.
    asleepNow.awakeFor = std::nullopt;
    add("demo-asleep", asleepNow);
    return menus;
}

// Each window state is paired with the tab it opens on. Most carry the sample log; the agents
// state changes only the three agent lists.
std::vector<Scenarios::Window> Scenarios::windows(Date now, const Calendar &calendar) {
    std::vector<Window> windows;
    windows.push_back({"home",
                       {.agentOn = true,
                        .rows = working(now),
                        .decision = awake(Reason::of(Kind::agentWorking), true),
                        .awakeFor = 4320,
                        .log = sampleLog(now, calendar),
                        .weekStats = WeekStats{.awakeSeconds = 33600, .runs = 23, .agents = 4}},
                       SettingsTab::home});
    windows.push_back({"agents",
                       {.connected = {AgentKind::claude, AgentKind::codex, AgentKind::cursor},
                        .found = {AgentKind::gemini},
                        .unverified = {AgentKind::codex}},
                       SettingsTab::agents});
    windows.push_back({"activity", {.log = sampleLog(now, calendar)}, SettingsTab::activity});
    windows.push_back({"lidClosed", {.log = sampleLog(now, calendar)}, SettingsTab::lidClosed});
    windows.push_back({"lidClosed-approval",
                       {.helper = HelperLink::Status::needsApproval(), .log = sampleLog(now, calendar)},
                       SettingsTab::lidClosed});
    windows.push_back({"general", {.log = sampleLog(now, calendar)}, SettingsTab::general});
    return windows;
}

std::vector<ActivityEntry> Scenarios::sampleLog(Date now, const Calendar &calendar) {
    DateComponents nine = calendar.components(now);
    nine.hour = 21;
    nine.minute = 0;
    nine.second = 0;
    // If the calendar cannot form 21:00 of that day, the log is anchored at `now` itself.
    const Date base = calendar.date(nine).value_or(now);
    using K = ActivityEntry::Kind;
    struct Line {
        TimeInterval offset;
        K kind;
        const char *reason;
        int battery;
        bool lidClosed;
    };
    // Offsets are seconds after 21:00. For example, 1080 is 21:18, 7920 is 23:12, and 24600 is
    // 03:50 the next morning.
    static constexpr Line lines[] = {
        {0, K::modeChanged, "Agent mode on: awake while agents work", 91, false},
        {60, K::keptAwake, "Claude Code working in shop-api", 91, false},
        {1080, K::lidModeOn, "Lid closed while Claude Code works", 88, true},
        {5700, K::stillAwake, "Claude Code still working", 71, true},
        {7920, K::allowedSleep, "All agents finished", 64, true},
        {7931.999999999999, K::forcedSleep, "Lid closed and nothing to keep awake for", 64, true},
        {24600, K::macWoke, "Lid opened", 63, false},
        {24660, K::lidSummary, "Awake 1 h 54 min with the lid closed · battery 88% to 64%", 63, false},
    };
    std::vector<ActivityEntry> log;
    for (const Line &line : lines) {
        // Each entry takes the default power (not on AC) with its own battery and lid state.
        PowerSnapshot power = State{}.power;
        power.batteryPercent = line.battery;
        power.lidClosed = line.lidClosed;
        log.emplace_back(base + line.offset, line.kind, line.reason, power);
    }
    return log;
}

std::optional<LidSummary> Scenarios::lidSummary(Date now) {
    // The lid was closed 8160 seconds (2 h 16 min) before `now` and opened 8040 seconds (2 h 14
    // min) later, which is 120 seconds before `now`.
    const Date closed = now - 8160;
    const Date opened = closed + 8040;
    // Battery goes from 84% at closing to 61% at opening, the value passed to build().
    LidSummary::Tracker tracker(closed, 84, ThermalLevel::fair);
    tracker.peakThermal = ThermalLevel::fair;
    tracker.awakeSeconds = 8040;
    tracker.lastTick = opened;
    // Both runs start at the closing: Claude works 6720 seconds (1 h 52 min) and Codex 1080
    // seconds (18 min).
    const std::vector<RunRecord> runs = {
        {.agent = AgentKind::claude,
         .projectName = "shop-api",
         .startedAt = closed,
         .endedAt = closed + 6720,
         .workingSeconds = 6720,
         .outcome = AgentState::done},
        {.agent = AgentKind::codex,
         .projectName = "storefront-theme",
         .startedAt = closed,
         .endedAt = closed + 1080,
         .workingSeconds = 1080,
         .outcome = AgentState::done},
    };
    return LidSummary::build(tracker, opened, 61, runs, {}, {});
}

// Works on its own copy and returns it, so the caller's state is left as it was.
PreviewStage::State Scenarios::forAppStore(PreviewStage::State state) {
    state.power.lidClosed = false;
    state.lidSummary = std::nullopt;
    if (state.log) {
        // Besides the two lid kinds, this drops any entry whose reason contains "lid" in any case,
        // wherever it appears. On sampleLog this keeps 4 of the 8 entries: the mode change, "kept
        // awake", "still awake" and "allowed sleep".
        std::erase_if(*state.log, [](const ActivityEntry &entry) {
            return entry.kind == ActivityEntry::Kind::lidSummary ||
                   entry.kind == ActivityEntry::Kind::lidClosed ||
                   QString::fromStdString(entry.reason).contains(QLatin1String("lid"), Qt::CaseInsensitive);
        });
    }
    return state;
}

} // namespace pelimor
