// The wake before a Claude Code usage-limit reset (kept by `UsageLimitWake`; here only when it may be
// held and its line in the log), the activity-log lines for system sleep and wake, and the waiting
// note's two queries.

#include "PelimorApp/AppModel.h"

namespace pelimor {

void AppModel::updateQuotaWake(const std::vector<AgentSession> &sessions, Date now) {
    // The wake may be held only in the direct edition with the agent switch on and the helper
    // enabled; otherwise false is passed and the sessions and time go along all the same.
    quotaWake_.update(edition_ == Edition::direct && agentOn_ &&
                          helperStatus_ == HelperLink::Status::enabled(),
                      sessions, now);
}

void AppModel::logScheduledWake(Date at) {
    appendLog(ActivityEntry(now(), ActivityEntry::Kind::wakeScheduled,
                            "Will wake the computer at " + ActivityEntry::timeFormatter().string(at) +
                                ", just before Claude Code's usage limit resets",
                            power_));
}

void AppModel::systemWillSleep() {
    const std::string reason =
        decision_.keepAwake ? "The system slept while Pelimor was keeping it awake" : "Normal sleep";
    appendLog(ActivityEntry(now(), ActivityEntry::Kind::macSlept, reason, powerMonitor_.snapshot()));
}

void AppModel::systemDidWake() {
    appendLog(
        ActivityEntry(now(), ActivityEntry::Kind::macWoke, "The system woke", powerMonitor_.snapshot()));
    // A pass follows waking so the decision reflects the state after sleep.
    evaluate();
}

std::optional<Date> AppModel::waitingDeadline(const AgentOverviewRow &row) const {
    if (!row.sessionKey) {
        return std::nullopt;
    }
    const auto found = tracker_.sessions().find(*row.sessionKey);
    if (found == tracker_.sessions().end() || found->second.state != AgentState::waitingOnUser ||
        overrides_.ignored.contains(*row.sessionKey)) {
        return std::nullopt;
    }
    const Date graceEnd = found->second.stateSince + settings_.waitingOnUserGrace;
    const auto extension = overrides_.waitUntil.find(*row.sessionKey);
    const Date extended = extension == overrides_.waitUntil.end() ? Date::distantPast() : extension->second;
    // The later of the grace end and any extension wins: waiting since 10:00 with 300 s of grace
    // ends at 10:05, an extension to 10:08 gives 10:08, and no extension falls back to
    // distantPast, so 10:05.
    return graceEnd > extended ? graceEnd : extended;
}

std::optional<std::string> AppModel::question(const AgentOverviewRow &row) const {
    // A staged preview's question wins over any tracked session's message.
    if (preview_ && preview_->question) {
        return preview_->question;
    }
    if (!row.sessionKey) {
        return std::nullopt;
    }
    const auto found = tracker_.sessions().find(*row.sessionKey);
    if (found == tracker_.sessions().end()) {
        return std::nullopt;
    }
    return found->second.message;
}

} // namespace pelimor
