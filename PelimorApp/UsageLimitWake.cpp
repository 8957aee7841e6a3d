#include "PelimorApp/UsageLimitWake.h"

#include "PelimorCore/PolicyEngine.h"

#include <QPointer>

#include <cmath>

namespace pelimor {

UsageLimitWake::UsageLimitWake(std::shared_ptr<HelperLink> helper, QObject *parent)
    : QObject(parent), helper_(std::move(helper)) {}

void UsageLimitWake::update(bool armed, const std::vector<AgentSession> &sessions, Date now) {
    std::optional<Date> wanted;
    if (armed) {
        std::vector<AgentSession> claude;
        for (const AgentSession &session : sessions) {
            if (session.agent == AgentKind::claude) {
                claude.push_back(session);
            }
        }
        wanted = PolicyEngine::quotaWakeDate(claude, now, fallback);
    }

    if (!wanted) {
        // After a refused request the helper may still hold a wake asked for before it.
        if (scheduledAt_ || retryAfter_) {
            setScheduledAt(std::nullopt);
            retryAfter_.reset();
            helper_->cancelScheduledWake();
        }
        return;
    }
    if (scheduledAt_ && std::abs(*scheduledAt_ - *wanted) < moveThreshold) {
        return;
    }
    if (!scheduledAt_ && retryAfter_ && now < *retryAfter_) {
        return;
    }

    setScheduledAt(wanted);
    const Date at = *wanted;
    helper_->scheduleWake(at, [weak = QPointer<UsageLimitWake>(this), at, sentAt = now](bool scheduled) {
        if (!weak) {
            return;
        }
        if (!scheduled) {
            // Forget the date only while it is still the one asked for: a later pass may already
            // have asked for another.
            if (weak->scheduledAt_ == at) {
                weak->setScheduledAt(std::nullopt);
                weak->retryAfter_ = sentAt + retryInterval;
            }
            return;
        }
        weak->retryAfter_.reset();
        if (weak->onScheduled) {
            weak->onScheduled(at);
        }
    });
}

void UsageLimitWake::setScheduledAt(std::optional<Date> at) {
    if (scheduledAt_ != at) {
        scheduledAt_ = at;
        emit scheduledAtChanged();
    }
}

} // namespace pelimor
