// The wake before a Claude Code usage-limit reset, the activity-log lines for system sleep and wake,
// and the waiting note's two queries.
//
// While Claude Code waits for its usage limit the computer may sleep; the helper daemon then wakes
// it 2 minutes before the reset so that the agent can go on. Each pass keeps exactly one such wake
// asked for, or none.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/PolicyEngine.h"

#include <cmath>

namespace pelimor {

namespace {

/// When none of the waiting sessions knows its reset, the wake falls on the next half hour of
/// waiting.
constexpr TimeInterval quotaWakeFallback = 1800;
/// A wanted wake this close to the one asked for is left alone: every pass would move it otherwise.
constexpr TimeInterval wakeMoveThreshold = 60;
/// How long a refused wake request waits before it is sent again.
constexpr TimeInterval wakeRetryInterval = 60;

} // namespace

void AppModel::updateQuotaWake(const std::vector<AgentSession> &sessions, Date now) {
    std::optional<Date> wanted;
    if (edition_ == Edition::direct && agentOn_ && helperStatus_ == HelperLink::Status::enabled()) {
        std::vector<AgentSession> claude;
        for (const AgentSession &session : sessions) {
            if (session.agent == AgentKind::claude) {
                claude.push_back(session);
            }
        }
        wanted = PolicyEngine::quotaWakeDate(claude, now, quotaWakeFallback);
    }

    if (!wanted) {
        // After a refused request the helper may still hold a wake asked for before it.
        if (scheduledWakeAt_ || wakeRetryAfter_) {
            setScheduledWakeAt(std::nullopt);
            wakeRetryAfter_.reset();
            services_.helper->cancelScheduledWake();
        }
        return;
    }
    if (scheduledWakeAt_ && std::abs(*scheduledWakeAt_ - *wanted) < wakeMoveThreshold) {
        return;
    }
    if (!scheduledWakeAt_ && wakeRetryAfter_ && now < *wakeRetryAfter_) {
        return;
    }

    // Remembered before the answer, so that the passes meanwhile do not send it again.
    setScheduledWakeAt(wanted);
    const Date at = *wanted;
    services_.helper->scheduleWake(at, [weak = QPointer<AppModel>(this), at, sentAt = now](bool scheduled) {
        if (!weak) {
            return;
        }
        if (!scheduled) {
            // Forget the date only while it is still the one asked for: a later pass may already
            // have asked for another.
            if (weak->scheduledWakeAt_ == at) {
                weak->setScheduledWakeAt(std::nullopt);
                weak->wakeRetryAfter_ = sentAt + wakeRetryInterval;
            }
            return;
        }
        weak->wakeRetryAfter_.reset();
        weak->appendLog(ActivityEntry(weak->now(), ActivityEntry::Kind::wakeScheduled,
                                      "Will wake the computer at " +
                                          ActivityEntry::timeFormatter().string(at) +
                                          ", just before Claude Code's usage limit resets",
                                      weak->power_));
    });
}

void AppModel::systemWillSleep() {
    const std::string reason =
        decision_.keepAwake ? "The system slept while Pelimor was keeping it awake" : "Normal sleep";
    appendLog(ActivityEntry(now(), ActivityEntry::Kind::macSlept, reason, powerMonitor_.snapshot()));
}

void AppModel::systemDidWake() {
    appendLog(
        ActivityEntry(now(), ActivityEntry::Kind::macWoke, "The system woke", powerMonitor_.snapshot()));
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
    return graceEnd > extended ? graceEnd : extended;
}

std::optional<std::string> AppModel::question(const AgentOverviewRow &row) const {
    if (previewQuestion_) {
        return previewQuestion_;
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
