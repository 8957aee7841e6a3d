/*
 * Checks the policy engine's four pure functions against tables of cases, each timed relative to
 * one fixed instant. decide chooses whether to keep the machine awake and whether to allow
 * lid-closed mode. agentReason picks the strongest reason the agent sessions give. actions turns a
 * change of decision into ordered steps, and quotaWakeDate picks when to wake for a usage-limit
 * reset. Helpers build a session that entered its state a given number of seconds ago, snapshots
 * on mains or on battery, and the expected keep or stop decisions, so each row reads as inputs
 * followed by the one expected result.
 */
#include "PelimorCore/PolicyEngine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelimor;

namespace {

using Reason = PolicyDecision::Reason;
using Kind = PolicyDecision::Reason::Kind;

// Every date in these tables is an offset from this fixed instant, and the same instant is passed
// to the engine as the current time, so no case depends on the real clock.
const Date now{2'000'000'000};

// The session entered `state` `since` seconds before now: the first and third time fields get that
// instant and the middle one a minute earlier. A negative `since` puts the state's start in the
// future.
AgentSession session(AgentState state, TimeInterval since, AgentKind agent = AgentKind::claude,
                     std::string id = "s1", std::optional<Date> quotaResetAt = std::nullopt) {
    AgentSession s{agent, std::move(id), state, now - since, now - since - 60, now - since};
    s.quotaResetAt = quotaResetAt;
    return s;
}

// Mains power at 100 percent with nominal heat, and both trailing flags false.
PowerSnapshot mains() {
    return PowerSnapshot{true, 100, ThermalLevel::nominal, false, false};
}
// On battery at the given percent; std::nullopt is a percentage that could not be read.
PowerSnapshot battery(std::optional<int> percent) {
    return PowerSnapshot{false, percent, ThermalLevel::nominal, false, false};
}

// Expected keep-awake decision. Lid-closed mode defaults to on because the default settings allow
// it both on mains and on battery.
PolicyDecision keep(Reason reason, bool lid = true) {
    return PolicyDecision{true, lid, reason};
}
// Expected stop, with neither keep-awake nor lid-closed mode; cases differ only in the reason.
PolicyDecision stop(Reason reason) {
    return PolicyDecision{false, false, reason};
}

} // namespace

// The rows show the order decide follows. It first works out what is wanted: manual time still
// ahead of now, or an agent reason while agent mode is on. Then come the safety and pause checks,
// first match winning: heat at or above the cut-off, battery at or below the floor while on
// battery, unplugged when only plugged-in use is allowed, and low power mode when respected.
// Lid-closed mode needs its setting and either mains or permission on battery.
TEST(PolicyEngine, DecisionTable) {
    struct Case {
        const char *name;
        std::optional<Date> manualUntil;
        bool agentOn;
        std::vector<AgentSession> sessions;
        PowerSnapshot power;
        // Edits the default settings before the call; `none` leaves them as they are.
        std::function<void(PolicySettings &)> adjust;
        PolicyDecision expected;
    };
    // Both sessions entered their state 10 s ago, well inside the default 300 s after-work linger,
    // so `finished` still gives justFinished.
    const auto working = session(AgentState::working, 10);
    const auto finished = session(AgentState::done, 10);
    // 1 percent and critical heat: when nothing is wanted, even this state yields plain off rather
    // than a safety stop.
    PowerSnapshot dire = battery(1);
    dire.thermal = ThermalLevel::critical;
    // Critical heat together with 5 percent, below the 20 percent floor, shows that the thermal
    // stop is checked before the battery floor.
    PowerSnapshot hotAndFlat = battery(5);
    hotAndFlat.thermal = ThermalLevel::critical;
    // Exactly at the default cut-off of serious, so it stops; `fair` lies below the cut-off and
    // keeps.
    PowerSnapshot serious = mains();
    serious.thermal = ThermalLevel::serious;
    PowerSnapshot fair = mains();
    fair.thermal = ThermalLevel::fair;
    // Mains with low power mode on, which stops only while respectLowPowerMode is true.
    PowerSnapshot lowPower = mains();
    lowPower.lowPowerMode = true;
    const auto none = [](PolicySettings &) {};

    // Manual time counts only while strictly after now, so both now and now - 1 give off.
    // agentWorking and waitingForReset outrank an active manual time, while justFinished yields to
    // it. With agent mode on and no session, the stop reason is noAgentsWorking, never a battery
    // stop.
    const Case cases[] = {
        // Wanting nothing never reports a safety or pause reason, however bad the power state.
        {"both modes off, dying and hot", std::nullopt, false, {working}, dire, none, PolicyDecision::off()},
        {"agent mode, no sessions, below floor",
         std::nullopt,
         true,
         {},
         battery(5),
         none,
         stop(Reason::of(Kind::noAgentsWorking))},
        {"agent mode off ignores sessions",
         std::nullopt,
         false,
         {working},
         mains(),
         none,
         PolicyDecision::off()},
        {"manual end in the past is off", now - 1, false, {}, mains(), none, PolicyDecision::off()},
        {"manual end exactly now is off", now, false, {}, mains(), none, PolicyDecision::off()},
        {"manual active", now + 60, false, {}, mains(), none, keep(Reason::manual(now + 60))},
        {"manual active, nothing from agents",
         now + 60,
         true,
         {},
         mains(),
         none,
         keep(Reason::manual(now + 60))},
        {"agent working outranks manual",
         now + 60,
         true,
         {working},
         mains(),
         none,
         keep(Reason::of(Kind::agentWorking))},
        {"just finished gives way to manual",
         now + 60,
         true,
         {finished},
         mains(),
         none,
         keep(Reason::manual(now + 60))},
        {"just finished without manual",
         std::nullopt,
         true,
         {finished},
         mains(),
         none,
         keep(Reason::of(Kind::justFinished))},
        // Safety and pauses, first match wins.
        {"thermal at the cut-off",
         std::nullopt,
         true,
         {working},
         serious,
         none,
         stop(Reason::thermal(ThermalLevel::serious))},
        {"thermal below the cut-off",
         std::nullopt,
         true,
         {working},
         fair,
         none,
         keep(Reason::of(Kind::agentWorking))},
        {"thermal before battery",
         std::nullopt,
         true,
         {working},
         hotAndFlat,
         none,
         stop(Reason::thermal(ThermalLevel::critical))},
        {"manual stopped by heat",
         now + 60,
         false,
         {},
         serious,
         none,
         stop(Reason::thermal(ThermalLevel::serious))},
        {"battery exactly at the floor",
         std::nullopt,
         true,
         {working},
         battery(20),
         none,
         stop(Reason::batteryFloor(20))},
        {"battery one above the floor",
         std::nullopt,
         true,
         {working},
         battery(21),
         none,
         keep(Reason::of(Kind::agentWorking))},
        {"battery percent unknown",
         std::nullopt,
         true,
         {working},
         battery(std::nullopt),
         none,
         keep(Reason::of(Kind::agentWorking))},
        {"floor ignored on mains",
         std::nullopt,
         true,
         {working},
         PowerSnapshot{true, 3},
         none,
         keep(Reason::of(Kind::agentWorking))},
        {"battery floor before unplugged",
         std::nullopt,
         true,
         {working},
         battery(10),
         [](PolicySettings &s) { s.onlyWhenPluggedIn = true; },
         stop(Reason::batteryFloor(10))},
        {"only when plugged in, on battery",
         std::nullopt,
         true,
         {working},
         battery(80),
         [](PolicySettings &s) { s.onlyWhenPluggedIn = true; },
         stop(Reason::of(Kind::unplugged))},
        {"only when plugged in, on mains",
         std::nullopt,
         true,
         {working},
         mains(),
         [](PolicySettings &s) { s.onlyWhenPluggedIn = true; },
         keep(Reason::of(Kind::agentWorking))},
        {"low power mode respected",
         std::nullopt,
         true,
         {working},
         lowPower,
         none,
         stop(Reason::of(Kind::lowPowerMode))},
        {"low power mode not respected",
         std::nullopt,
         true,
         {working},
         lowPower,
         [](PolicySettings &s) { s.respectLowPowerMode = false; },
         keep(Reason::of(Kind::agentWorking))},
        // Lid-closed mode follows the settings and the power source.
        {"lid mode on battery not allowed",
         std::nullopt,
         true,
         {working},
         battery(80),
         [](PolicySettings &s) { s.lidClosedOnBattery = false; },
         keep(Reason::of(Kind::agentWorking), false)},
        {"lid mode on mains, battery not allowed",
         std::nullopt,
         true,
         {working},
         mains(),
         [](PolicySettings &s) { s.lidClosedOnBattery = false; },
         keep(Reason::of(Kind::agentWorking), true)},
        {"lid mode on battery allowed",
         std::nullopt,
         true,
         {working},
         battery(80),
         none,
         keep(Reason::of(Kind::agentWorking), true)},
        {"lid mode off",
         std::nullopt,
         true,
         {working},
         mains(),
         [](PolicySettings &s) { s.lidClosedMode = false; },
         keep(Reason::of(Kind::agentWorking), false)},
        {"waiting for reset outranks manual",
         now + 60,
         true,
         {session(AgentState::waitingOnQuota, 100, AgentKind::claude, "q", now + 60)},
         mains(),
         [](PolicySettings &s) { s.holdForQuotaReset = true; },
         keep(Reason::of(Kind::waitingForReset))},
    };
    // Each case starts from fresh default settings, so one case's adjustment never carries into
    // the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PolicySettings settings;
        c.adjust(settings);
        // The empty braces are the session overrides: nothing ignored and no wait extended.
        EXPECT_EQ(PolicyEngine::decide(c.manualUntil, c.agentOn, c.sessions, c.power, settings, {}, now),
                  c.expected);
    }
}

// The rows show the ranking: a working session comes first wherever it sits in the list. Next come
// waitingOnUser inside its 1800 s grace, then stalled inside 600 s, then done inside the 300 s
// linger, and the quota hold last. Each window is half-open: a 1799 s wait counts, 1800 s does
// not.
TEST(PolicyEngine, AgentReasonTable) {
    struct Case {
        const char *name;
        std::vector<AgentSession> sessions;
        // Edits settings and per-session overrides. Overrides are keyed as agent:sessionID, as in
        // claude:s1.
        std::function<void(PolicySettings &, SessionOverrides &)> adjust;
        std::optional<Kind> expected;
    };
    const auto none = [](PolicySettings &, SessionOverrides &) {};
    // Turns on the setting that the usage-limit hold depends on.
    const auto hold = [](PolicySettings &s, SessionOverrides &) { s.holdForQuotaReset = true; };
    // A session that has waited on quota for 3000 s, long past every grace, so only the reset
    // window can keep it.
    const auto quota = [](AgentKind agent, std::optional<Date> reset) {
        return session(AgentState::waitingOnQuota, 3000, agent, "q", reset);
    };

    // A waitUntil override keeps a wait only while strictly after now, and it never shortens the
    // grace: now - 50 on a 100 s old wait leaves the 1800 s grace in force. A linger of zero or
    // below turns justFinished off. The hold window includes 180 s ahead and 599 s past, but not
    // 181 s ahead or 600 s past.
    const Case cases[] = {
        {"no sessions", {}, none, std::nullopt},
        {"working", {session(AgentState::working, 5000)}, none, Kind::agentWorking},
        {"working found behind a waiting session",
         {session(AgentState::waitingOnUser, 5, AgentKind::codex, "a"), session(AgentState::working, 5000)},
         none,
         Kind::agentWorking},
        {"ignored working session gives nothing",
         {session(AgentState::working, 5)},
         [](PolicySettings &, SessionOverrides &o) { o.ignored.insert("claude:s1"); },
         std::nullopt},
        {"ignore is per key",
         {session(AgentState::working, 5), session(AgentState::done, 5, AgentKind::codex, "s1")},
         [](PolicySettings &, SessionOverrides &o) { o.ignored.insert("claude:s1"); },
         Kind::justFinished},
        {"waiting on user within grace",
         {session(AgentState::waitingOnUser, 1799)},
         none,
         Kind::waitingOnUser},
        {"waiting on user at the end of grace",
         {session(AgentState::waitingOnUser, 1800)},
         none,
         std::nullopt},
        {"override later than grace keeps waiting",
         {session(AgentState::waitingOnUser, 4000)},
         [](PolicySettings &, SessionOverrides &o) { o.waitUntil["claude:s1"] = now + 1; },
         Kind::waitingOnUser},
        {"override ends exactly now",
         {session(AgentState::waitingOnUser, 4000)},
         [](PolicySettings &, SessionOverrides &o) { o.waitUntil["claude:s1"] = now; },
         std::nullopt},
        {"override earlier than grace changes nothing",
         {session(AgentState::waitingOnUser, 100)},
         [](PolicySettings &, SessionOverrides &o) { o.waitUntil["claude:s1"] = now - 50; },
         Kind::waitingOnUser},
        {"override of another key changes nothing",
         {session(AgentState::waitingOnUser, 4000)},
         [](PolicySettings &, SessionOverrides &o) { o.waitUntil["codex:s1"] = now + 100; },
         std::nullopt},
        {"stalled one second inside grace", {session(AgentState::stalled, 599)}, none, Kind::stalledGrace},
        {"stalled exactly at grace", {session(AgentState::stalled, 600)}, none, std::nullopt},
        {"waiting outranks stalled",
         {session(AgentState::stalled, 5, AgentKind::codex), session(AgentState::waitingOnUser, 5)},
         none,
         Kind::waitingOnUser},
        {"expired wait falls through to stalled",
         {session(AgentState::waitingOnUser, 5000), session(AgentState::stalled, 5, AgentKind::codex)},
         none,
         Kind::stalledGrace},
        {"stalled outranks just finished",
         {session(AgentState::done, 5, AgentKind::codex), session(AgentState::stalled, 5)},
         none,
         Kind::stalledGrace},
        {"done inside linger", {session(AgentState::done, 299)}, none, Kind::justFinished},
        {"done at the end of linger", {session(AgentState::done, 300)}, none, std::nullopt},
        {"linger turned off",
         {session(AgentState::done, 1)},
         [](PolicySettings &s, SessionOverrides &) { s.afterWorkLinger = 0; },
         std::nullopt},
        {"negative linger is off too",
         {session(AgentState::done, 1)},
         [](PolicySettings &s, SessionOverrides &) { s.afterWorkLinger = -5; },
         std::nullopt},
        // The usage-limit hold: Claude Code only, from 180 s before the reset to 600 s after it.
        {"reset 181 s ahead", {quota(AgentKind::claude, now + 181)}, hold, std::nullopt},
        {"reset 180 s ahead", {quota(AgentKind::claude, now + 180)}, hold, Kind::waitingForReset},
        {"reset 599 s past", {quota(AgentKind::claude, now - 599)}, hold, Kind::waitingForReset},
        {"reset 600 s past", {quota(AgentKind::claude, now - 600)}, hold, std::nullopt},
        {"codex is not held", {quota(AgentKind::codex, now + 10)}, hold, std::nullopt},
        {"no hold without the helper", {quota(AgentKind::claude, now + 10)}, none, std::nullopt},
        {"unknown reset is not held", {quota(AgentKind::claude, std::nullopt)}, hold, std::nullopt},
        {"waiting on quota after linger",
         {session(AgentState::done, 5), quota(AgentKind::claude, now)},
         hold,
         Kind::justFinished},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PolicySettings settings;
        SessionOverrides overrides;
        c.adjust(settings, overrides);
        const auto reason = PolicyEngine::agentReason(c.sessions, settings, overrides, now);
        // ASSERT ends the case when presence differs, so the dereference below only runs on a
        // reason that exists.
        ASSERT_EQ(reason.has_value(), c.expected.has_value());
        if (reason) {
            EXPECT_EQ(*reason, Reason::of(*c.expected));
        }
    }
}

// actions compares the previous decision with the new one, and only flags that change produce
// steps. Keep-awake turning on acquires the assertion and turning off releases it. The lid flag
// turning on or off enables or disables lid mode, and forceSleep follows a disable only while the
// lid is closed. A missing previous decision counts as keeping nothing, and a change of reason
// alone gives no step.
TEST(PolicyEngine, ActionTable) {
    using A = PolicyAction;
    // The reason follows keepAwake, so two decisions built here differ only in their flags.
    const auto decision = [](bool keepAwake, bool lid) {
        return PolicyDecision{keepAwake, lid,
                              Reason::of(keepAwake ? Kind::agentWorking : Kind::noAgentsWorking)};
    };
    struct Case {
        const char *name;
        std::optional<PolicyDecision> from;
        PolicyDecision to;
        bool lidClosed;
        std::vector<PolicyAction> expected;
    };
    // Expected lists are ordered: acquire comes before enable, and release before disable before
    // forceSleep. A release with the lid closed but no lid mode to drop gives no forceSleep.
    const Case cases[] = {
        {"first pass keeping nothing", std::nullopt, PolicyDecision::off(), false, {}},
        {"first pass keeping nothing, lid closed", std::nullopt, PolicyDecision::off(), true, {}},
        {"first pass with lid mode",
         std::nullopt,
         decision(true, true),
         false,
         {A::acquireAssertion, A::enableLidMode}},
        {"first pass without lid mode", std::nullopt, decision(true, false), false, {A::acquireAssertion}},
        {"unchanged", decision(true, true), decision(true, true), true, {}},
        {"reason change alone", decision(true, true), keep(Reason::manual(now)), true, {}},
        {"stop reason change alone", PolicyDecision::off(), stop(Reason::batteryFloor(3)), true, {}},
        {"stop with the lid open",
         decision(true, true),
         stop(Reason::batteryFloor(5)),
         false,
         {A::releaseAssertion, A::disableLidMode}},
        {"stop with the lid closed",
         decision(true, true),
         stop(Reason::batteryFloor(5)),
         true,
         {A::releaseAssertion, A::disableLidMode, A::forceSleep}},
        {"lid mode dropped while awake, lid closed",
         decision(true, true),
         decision(true, false),
         true,
         {A::disableLidMode, A::forceSleep}},
        {"lid mode added while awake", decision(true, false), decision(true, true), true, {A::enableLidMode}},
        {"release without lid mode",
         decision(true, false),
         decision(false, false),
         true,
         {A::releaseAssertion}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Always mains; only the lid state varies, since forceSleep depends on it.
        PowerSnapshot power = mains();
        power.lidClosed = c.lidClosed;
        EXPECT_EQ(PolicyEngine::actions(c.from, c.to, power), c.expected);
    }
}

// With known reset times, the wake is 120 s before the earliest reset lying more than 120 s ahead:
// resets at now + 1200 and now + 600 give now + 480, and a reset exactly 120 s ahead gives
// nothing. With no known reset, it wakes at the earliest wait start plus the smallest whole number
// of periods, at least one, that lands strictly after now. Started 2700 s ago with 1800 s periods,
// one period lands in the past, so two are used, giving now + 900.
TEST(PolicyEngine, QuotaWakeDateTable) {
    // A Claude Code session waiting on quota since `since` seconds ago, with an optional reset
    // time.
    const auto waiting = [](TimeInterval since, std::optional<Date> reset, std::string id = "q") {
        return session(AgentState::waitingOnQuota, since, AgentKind::claude, std::move(id), reset);
    };
    struct Case {
        const char *name;
        std::vector<AgentSession> sessions;
        TimeInterval fallback;
        std::optional<Date> expected;
    };
    // Once any waiting session has a known reset, the period fallback is not used, even when all
    // known resets are past. A wait of exactly 1800 s puts one period on now itself, which is not
    // after now, so two are added.
    const Case cases[] = {
        {"nobody waiting", {session(AgentState::working, 10)}, 1800, std::nullopt},
        {"one reset 100 s ahead", {waiting(60, now + 100)}, 1800, std::nullopt},
        {"one reset exactly 120 s ahead", {waiting(60, now + 120)}, 1800, std::nullopt},
        {"one reset 121 s ahead", {waiting(60, now + 121)}, 1800, now + 1},
        {"earliest usable reset",
         {waiting(60, now + 1200, "a"), waiting(60, now + 600, "b")},
         1800,
         now + 480},
        {"too-near reset skipped for a later one",
         {waiting(60, now + 30, "a"), waiting(60, now + 900, "b")},
         1800,
         now + 780},
        {"known resets all past: no fallback",
         {waiting(5000, now - 10, "a"), waiting(5000, std::nullopt, "b")},
         1800,
         std::nullopt},
        {"waiting 45 min without reset", {waiting(2700, std::nullopt)}, 1800, now - 2700 + 3600},
        {"waiting exactly 30 min without reset", {waiting(1800, std::nullopt)}, 1800, now - 1800 + 3600},
        {"waiting a moment without reset", {waiting(1, std::nullopt)}, 1800, now - 1 + 1800},
        {"earliest start counts",
         {waiting(100, std::nullopt, "a"), waiting(2000, std::nullopt, "b")},
         1800,
         now - 2000 + 3600},
        {"start in the future still waits a period", {waiting(-100, std::nullopt)}, 1800, now + 100 + 1800},
        {"non-positive period gives no wake", {waiting(100, std::nullopt)}, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PolicyEngine::quotaWakeDate(c.sessions, now, c.fallback), c.expected);
    }
}
