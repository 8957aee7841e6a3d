#pragma once
// The keep-awake decision: whether the machine stays awake and why, the steps that carry a change of
// decision out, and when to wake the machine before a usage-limit reset. Pure functions of their
// arguments; the caller passes the time.

#include "PelimorCore/AgentSession.h"
#include "PelimorCore/PolicyDecision.h"
#include "PelimorCore/PolicySettings.h"
#include "PelimorCore/PowerSnapshot.h"
#include "PelimorCore/util/Date.h"

#include <optional>
#include <span>
#include <vector>

namespace pelimor {

struct PolicyEngine {
    /// How long before a known usage-limit reset a waiting Claude Code session starts holding the
    /// machine awake: a little more than the wake is scheduled ahead, so the machine that wakes stays up.
    static constexpr TimeInterval holdBeforeReset = 180;

    /// `manualUntil` is the end of Manual mode, none while it is off. A decision that wants nothing
    /// kept awake never carries a safety or pause reason.
    static PolicyDecision decide(std::optional<Date> manualUntil, bool agentOn,
                                 std::span<const AgentSession> sessions, const PowerSnapshot &power,
                                 const PolicySettings &settings, const SessionOverrides &overrides, Date now);

    /// Why the sessions want the machine awake, strongest reason first; none when no session gives one.
    static std::optional<PolicyDecision::Reason> agentReason(std::span<const AgentSession> sessions,
                                                             const PolicySettings &settings,
                                                             const SessionOverrides &overrides, Date now);

    /// At most one assertion step, then at most two lid steps. `from` is none before the first decision.
    static std::vector<PolicyAction> actions(const std::optional<PolicyDecision> &from,
                                             const PolicyDecision &to, const PowerSnapshot &power);

    /// When to wake the machine for sessions waiting on a usage limit; none when no wake is wanted.
    /// Without any known reset time the wake falls on the next multiple of `fallback` counted from
    /// when the earliest session began waiting.
    static std::optional<Date> quotaWakeDate(std::span<const AgentSession> sessions, Date now,
                                             TimeInterval fallback);
};

} // namespace pelimor
