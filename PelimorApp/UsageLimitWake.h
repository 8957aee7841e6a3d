#pragma once
// The wake before a Claude Code usage-limit reset. While Claude Code waits for its usage limit the
// computer may sleep; the helper daemon then wakes it 2 minutes before the reset so that the agent
// can go on. Every pass hands this the sessions it considered, and it keeps exactly one such wake
// asked of the helper, or none.

#ifndef Q_MOC_RUN
#include "PelimorApp/HelperLink.h"
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/util/Date.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#endif

#include <QObject>

namespace pelimor {

class UsageLimitWake final : public QObject {
    Q_OBJECT
public:
    explicit UsageLimitWake(std::shared_ptr<HelperLink> helper, QObject *parent = nullptr);

    /// The wake asked of the helper; set before it answers, so that passes meanwhile do not ask again.
    const std::optional<Date> &scheduledAt() const { return scheduledAt_; }

    /// One pass's share. `armed`: a wake may be held at all (the helper can wake the computer and
    /// Agent mode is on); without it any wake asked for is cancelled.
    void update(bool armed, const std::vector<AgentSession> &sessions, Date now);

    /// Hears each date the helper agreed to wake the computer at.
    std::function<void(Date at)> onScheduled;

    /// When none of the waiting sessions knows its reset, the wake falls on the next half hour of
    /// waiting.
    static constexpr TimeInterval fallback = 1800;
    /// A wanted wake this close to the one asked for is left alone: every pass would move it otherwise.
    static constexpr TimeInterval moveThreshold = 60;
    /// How long a refused wake request waits before it is sent again.
    static constexpr TimeInterval retryInterval = 60;

signals:
    void scheduledAtChanged();

private:
    void setScheduledAt(std::optional<Date> at);

    std::shared_ptr<HelperLink> helper_;
    std::optional<Date> scheduledAt_;
    /// After a refused wake request, the next is not sent before this time.
    std::optional<Date> retryAfter_;
};

} // namespace pelimor
