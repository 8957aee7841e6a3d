#pragma once
// Every agent session the system knows of, one per session key, each a small state machine driven by
// hook signals, activity notes and timed rules, plus the history of finished turns. The tracker never
// reads the clock: every operation is given the time it works with.

#include "PelimorCore/AgentSession.h"
#include "PelimorCore/AgentState.h"
#include "PelimorCore/BackgroundTasks.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/RunRecord.h"
#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/Date.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelimor {

class SessionTracker {
public:
    struct Config {
        /// A working session with no activity for longer than this becomes stalled.
        TimeInterval stallAfter = 900;
        /// An activity event less than this after a session ended a turn is the tail of that turn
        /// (hooks of one turn can arrive out of order), not the start of a new one.
        TimeInterval lateEventWindow = 10;
        /// A done session is dropped once it has been done for longer than this.
        TimeInterval doneRetention = 1800;
        /// A session with no activity for longer than this is dropped: the agent most likely died
        /// without saying so.
        TimeInterval abandonAfter = 21600;

        bool operator==(const Config &) const = default;
    };

    using Sessions = std::map<std::string, AgentSession, std::less<>>;
    /// Called after a session changed state and was stored, with the state it left (none for a session
    /// that was just created). Removals do not call it.
    using Observer = std::function<void(const AgentSession &session, std::optional<AgentState> previous)>;
    using Liveness = std::function<bool(const AgentSession &session)>;
    /// The calendar a usage-limit notice's clock time is read in; the user's by default.
    using CalendarSource = std::function<Calendar()>;

    /// Longest message (in bytes) a session keeps; a longer one is cut at a character boundary.
    static constexpr std::size_t messageLimit = 4096;
    /// Most finished turns kept in memory.
    static constexpr std::size_t historyLimit = 200;
    /// A usage-limit wait outlives the abandonment rule until this long after its reset: the agent
    /// is expected to resume around the reset, and a late start is no sign it died.
    static constexpr TimeInterval quotaHoldAfterReset = 3600;

    SessionTracker();
    explicit SessionTracker(Config config, std::unique_ptr<BackgroundTasks> backgroundTasks = nullptr,
                            CalendarSource calendar = {});
    SessionTracker(const SessionTracker &) = delete;
    SessionTracker &operator=(const SessionTracker &) = delete;

    Config config;
    Observer onTransition;
    /// Asked for a session's running background tasks; may be absent.
    std::unique_ptr<BackgroundTasks> backgroundTasks;

    const Sessions &sessions() const { return sessions_; }
    /// Oldest first, at most `historyLimit`.
    const std::vector<RunRecord> &history() const { return history_; }

    void apply(const HookSignal &signal);
    /// The session showed activity at `at` (its transcript grew, its process is busy).
    void noteActivity(std::string_view sessionKey, Date at);
    /// The timed rules: liveness, abandonment, retention, stall and background-task rechecks.
    /// `isAlive` may be empty.
    void tick(Date now, const Liveness &isAlive = {});

    /// All sessions, higher priority first, then earlier start; ties keep the table's order.
    std::vector<AgentSession> orderedSessions() const;
    /// The state of the highest-priority session; none without sessions.
    std::optional<AgentState> aggregateState() const;

    void clearHistory() { history_.clear(); }
    /// Puts older records in front of the history, keeping the newest `historyLimit`.
    void restoreHistory(std::vector<RunRecord> records);

private:
    void transition(AgentSession &session, AgentState target, Date at);
    void record(const AgentSession &session, Date endedAt, std::optional<AgentState> outcome);
    void recheckBackgroundTasks(AgentSession &session, Date now);
    void notify(const AgentSession &session, std::optional<AgentState> previous);
    void forget(const std::string &key);

    CalendarSource calendar_;
    Sessions sessions_;
    /// While the timed rules walk the table, the observer calls they make, in order.
    std::vector<std::pair<AgentSession, std::optional<AgentState>>> *deferredNotifications_ = nullptr;
    std::vector<RunRecord> history_;
};

} // namespace pelimor
