/*
 * Turns the Manual-mode end, sessions, power reading and settings into a keep-awake decision,
 * lists the ordered steps between two decisions, and works out a wake time for usage-limit waits.
 * decide first picks a candidate reason, which is an agent reason from agentReason or else Manual
 * mode. Power and settings checks can then veto it in a fixed order. actions only compares the
 * previous decision with the new one, and quotaWakeDate stands apart from both; nothing is kept
 * between calls.
 */
#include "PelimorCore/PolicyEngine.h"

#include "PelimorCore/ManualLimit.h"

#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

using Reason = PolicyDecision::Reason;
using Kind = PolicyDecision::Reason::Kind;

} // namespace

PolicyDecision PolicyEngine::decide(std::optional<Date> manualUntil, bool agentOn,
                                    std::span<const AgentSession> sessions, const PowerSnapshot &power,
                                    const PolicySettings &settings, const SessionOverrides &overrides,
                                    Date now) {
    // Manual mode counts only while its end lies strictly ahead, so an end equal to now is already
    // over.
    const bool manualActive = manualUntil && *manualUntil > now;
    const std::optional<Reason> agent =
        agentOn ? agentReason(sessions, settings, overrides, now) : std::optional<Reason>{};

    // An agent reason outranks Manual mode, except justFinished: a short linger after work yields
    // to a Manual mode still running, so the reason carries Manual mode's end.
    Reason candidate;
    if (!agent) {
        if (manualActive) {
            candidate = Reason::manual(*manualUntil);
        } else if (agentOn) {
            // Agent mode is on but no session wants anything, so nothing is kept awake. No power
            // check runs on this path, so the reason is never a safety stop.
            return PolicyDecision{false, false, Reason::of(Kind::noAgentsWorking)};
        } else {
            return PolicyDecision::off();
        }
    } else if (agent->kind == Kind::justFinished && manualActive) {
        candidate = Reason::manual(*manualUntil);
    } else {
        candidate = *agent;
    }

    // The vetoes run in this order, and when several hold the first wins: a serious thermal level
    // on a 10% battery reports thermal, not the battery floor. Each veto clears both flags.
    if (power.thermal >= settings.thermalCutoff) {
        return PolicyDecision{false, false, Reason::thermal(power.thermal)};
    }
    // Only on battery with a known charge: with the default floor of 20, a reading of 20% stops
    // keep-awake and 21% does not.
    if (power.batteryPercent && !power.onAC && *power.batteryPercent <= settings.batteryFloor) {
        return PolicyDecision{false, false, Reason::batteryFloor(*power.batteryPercent)};
    }
    // This check follows the safety stops, so a low battery still reports batteryFloor rather than
    // unplugged.
    if (settings.onlyWhenPluggedIn && !power.onAC) {
        return PolicyDecision{false, false, Reason::of(Kind::unplugged)};
    }
    if (power.lowPowerMode && settings.respectLowPowerMode) {
        return PolicyDecision{false, false, Reason::of(Kind::lowPowerMode)};
    }
    // Lid-closed mode needs its setting and either mains power or the on-battery setting.
    return PolicyDecision{true, settings.lidClosedMode && (power.onAC || settings.lidClosedOnBattery),
                          candidate};
}

std::optional<PolicyDecision::Reason> PolicyEngine::agentReason(std::span<const AgentSession> sessions,
                                                                const PolicySettings &settings,
                                                                const SessionOverrides &overrides, Date now) {
    // Building a key allocates, so only do it when there is an override to look up.
    std::vector<const AgentSession *> active;
    active.reserve(sessions.size());
    for (const AgentSession &session : sessions) {
        if (overrides.ignored.empty() || !overrides.ignored.contains(session.id())) {
            active.push_back(&session);
        }
    }

    // Each rule looks at every session before the next, weaker rule gets its turn.
    for (const AgentSession *session : active) {
        if (session->state == AgentState::working) {
            return Reason::of(Kind::agentWorking);
        }
    }
    for (const AgentSession *session : active) {
        if (session->state != AgentState::waitingOnUser) {
            continue;
        }
        // The grace counts from when the session began waiting, and an override can only extend
        // it: stateSince 1000 with grace 1800 gives 2800; an override of 2000 leaves 2800, and one
        // of 4000 moves it to 4000.
        Date deadline = session->stateSince + settings.waitingOnUserGrace;
        if (!overrides.waitUntil.empty()) {
            if (auto found = overrides.waitUntil.find(session->id()); found != overrides.waitUntil.end()) {
                deadline = std::max(deadline, found->second);
            }
        }
        if (now < deadline) {
            return Reason::of(Kind::waitingOnUser);
        }
    }
    for (const AgentSession *session : active) {
        // Strictly less than the grace: a session stalled exactly 600 s ago with the default grace
        // no longer holds the machine.
        if (session->state == AgentState::stalled && now - session->stateSince < settings.stalledGrace) {
            return Reason::of(Kind::stalledGrace);
        }
    }
    // A linger of 0 or less skips the loop, so done sessions give no reason at all.
    if (settings.afterWorkLinger > 0) {
        for (const AgentSession *session : active) {
            if (session->state == AgentState::done && now - session->stateSince < settings.afterWorkLinger) {
                return Reason::of(Kind::justFinished);
            }
        }
    }
    if (settings.holdForQuotaReset) {
        for (const AgentSession *session : active) {
            // Only Claude sessions waiting on a quota with a known reset time can hold for the
            // reset.
            if (session->agent != AgentKind::claude || session->state != AgentState::waitingOnQuota ||
                !session->quotaResetAt) {
                continue;
            }
            const Date reset = *session->quotaResetAt;
            // The window runs from holdBeforeReset (180 s) before the reset to
            // QuotaReset::holdAfter after it, with its end excluded.
            if (now >= reset - holdBeforeReset && now < reset + QuotaReset::holdAfter) {
                return Reason::of(Kind::waitingForReset);
            }
        }
    }
    // No rule held for any session left after the ignore list, which includes an empty list.
    return std::nullopt;
}

std::vector<PolicyAction> PolicyEngine::actions(const std::optional<PolicyDecision> &from,
                                                const PolicyDecision &to, const PowerSnapshot &power) {
    // With no previous decision both flags count as off, so the first decision that keeps awake
    // acquires the assertion.
    const bool wasAwake = from && from->keepAwake;
    const bool hadLidMode = from && from->disableLidSleep;
    std::vector<PolicyAction> steps;
    // Only a change of a flag gives a step; two equal decisions give an empty list.
    if (!wasAwake && to.keepAwake) {
        steps.push_back(PolicyAction::acquireAssertion);
    } else if (wasAwake && !to.keepAwake) {
        steps.push_back(PolicyAction::releaseAssertion);
    }
    if (!hadLidMode && to.disableLidSleep) {
        steps.push_back(PolicyAction::enableLidMode);
    } else if (hadLidMode && !to.disableLidSleep) {
        steps.push_back(PolicyAction::disableLidMode);
        // With the lid shut, giving sleep back is not enough: nothing would trigger it until the lid
        // moves again.
        if (power.lidClosed) {
            steps.push_back(PolicyAction::forceSleep);
        }
    }
    // Assertion step first, then lid steps: going from awake with lid mode to off with the lid
    // shut gives releaseAssertion, disableLidMode, forceSleep.
    return steps;
}

std::optional<Date> PolicyEngine::quotaWakeDate(std::span<const AgentSession> sessions, Date now,
                                                TimeInterval fallback) {
    bool anyWaiting = false;
    bool anyKnownReset = false;
    std::optional<Date> earliestWake;
    std::optional<Date> earliestStart;
    for (const AgentSession &session : sessions) {
        if (session.state != AgentState::waitingOnQuota) {
            continue;
        }
        anyWaiting = true;
        // The earliest wait start is the base for the fallback wake when no session knows its
        // reset.
        if (!earliestStart || session.stateSince < *earliestStart) {
            earliestStart = session.stateSince;
        }
        if (session.quotaResetAt) {
            anyKnownReset = true;
            const Date reset = *session.quotaResetAt;
            // Only a reset more than wakeEarly ahead can be woken for, and the earliest such reset
            // wins; nearer ones still mark a known reset.
            if (reset - now > QuotaReset::wakeEarly && (!earliestWake || reset < *earliestWake)) {
                earliestWake = reset;
            }
        }
    }
    if (!anyWaiting) {
        return std::nullopt;
    }
    if (anyKnownReset) {
        // A reset already too near to wake ahead of it wants no wake; guessing would only add one.
        if (!earliestWake) {
            return std::nullopt;
        }
        return *earliestWake - QuotaReset::wakeEarly;
    }
    // A period that is not a positive number has no next multiple.
    if (!(fallback > 0) || !std::isfinite(fallback)) {
        return std::nullopt;
    }
    // Whole periods since the earliest wait began, plus one: with a start of 1000, now 4700 and a
    // fallback of 1800, floor(3700/1800)+1 = 3, so the wake is at 6400. The max with 1 keeps a
    // start later than now from waking before start plus one period.
    const double periods = std::floor((now - *earliestStart) / fallback) + 1;
    return *earliestStart + std::max(periods, 1.0) * fallback;
}

} // namespace pelimor
