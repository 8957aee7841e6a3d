/*
 * Keeps one AgentSession per agent-and-session key, driven by hook signals through apply, activity
 * notes through noteActivity and periodic tick passes that drop dead, abandoned or long-finished
 * sessions and mark idle working ones stalled. Every state change goes through transition, which
 * adds up working time and, when a turn reaches done, appends it to the bounded history through
 * record. Observers hear of changes through notify; during tick these are held back and delivered
 * after the walk. Whenever a session is dropped or ended, the background task reader is told to
 * forget its key.
 */
#include "PelimorCore/SessionTracker.h"

#include "PelimorCore/QuotaResetParser.h"

#include <algorithm>
#include <iterator>

namespace pelimor {

namespace {

/// The message as a session keeps it for the waiting note: a payload may carry megabytes, and
/// every session is read on every pass. Cut at a character boundary, with an ellipsis.
std::string keptMessage(const std::string &message) {
    if (message.size() <= SessionTracker::messageLimit) {
        return message;
    }
    std::size_t end = SessionTracker::messageLimit;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut steps back until the
    // byte after the kept prefix starts a character; a two-byte character straddling the limit is
    // dropped whole.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) {
        --end;
    }
    return message.substr(0, end) + "…";
}

} // namespace

SessionTracker::SessionTracker() : SessionTracker(Config{}) {}

SessionTracker::SessionTracker(Config config, std::unique_ptr<BackgroundTasks> backgroundTasks,
                               CalendarSource calendar)
    : config(config), backgroundTasks(std::move(backgroundTasks)), calendar_(std::move(calendar)) {
    if (!calendar_) {
        calendar_ = [] { return Calendar::current(); };
    }
}

void SessionTracker::apply(const HookSignal &signal) {
    const Date r = signal.receivedAt;
    const std::string key = sessionKey(signal.agent, signal.sessionID);

    if (signal.kind == HookSignal::Kind::sessionEnded) {
        // Readers may hold state for a session the tracker never saw (or already dropped).
        forget(key);
        // The outcome passed to record is none, so an open turn cut off by the end is recorded
        // with the state the session was in.
        if (auto found = sessions_.find(key); found != sessions_.end()) {
            const AgentSession ended = std::move(found->second);
            sessions_.erase(found);
            record(ended, r, std::nullopt);
        }
        return;
    }

    auto [entry, created] = sessions_.try_emplace(key);
    AgentSession &session = entry->second;
    if (created) {
        // A new session starts done, with its three dates at the signal's time, so the transition
        // below opens its first turn.
        session = AgentSession{signal.agent, signal.sessionID,     AgentState::done, r, r, r,
                               signal.cwd,   signal.transcriptPath};
    }
    // None for a new session, which is why a new session is always announced below.
    const std::optional<AgentState> previous = created ? std::nullopt : std::optional(session.state);

    // A usage-limit wait is not ended by the notifications and turn ends the agent keeps sending while
    // it waits for the reset.
    if (!created && session.state == AgentState::waitingOnQuota && session.quotaResetAt &&
        *session.quotaResetAt > r &&
        (signal.kind == HookSignal::Kind::needsInput || signal.kind == HookSignal::Kind::turnStopped)) {
        session.lastActivity = r;
        return;
    }

    session.lastActivity = r;
    if (signal.cwd) {
        session.cwd = signal.cwd;
    }
    if (signal.transcriptPath) {
        session.transcriptPath = signal.transcriptPath;
    }
    if (signal.message) {
        session.message = keptMessage(*signal.message);
    }
    if (signal.activity) {
        session.activitySummary = signal.activity;
        session.activityAt = r;
    }

    // The default covers promptSubmitted, quotaResumed and most activity hooks.
    AgentState target = AgentState::working;
    switch (signal.kind) {
    case HookSignal::Kind::quotaLimited:
        session.quotaResetAt =
            signal.message ? QuotaResetParser::resetDate(*signal.message, r, calendar_()) : std::nullopt;
        session.backgroundTasks.clear();
        target = AgentState::waitingOnQuota;
        break;
    case HookSignal::Kind::needsInput:
        session.backgroundTasks.clear();
        target = AgentState::waitingOnUser;
        break;
    case HookSignal::Kind::activity:
        session.quotaResetAt.reset();
        // Hooks of one turn can arrive after its end; only a turn that ended has such a tail.
        if (!created && session.state == AgentState::done && !session.awaitingFirstTurn &&
            r - session.stateSince < config.lateEventWindow) {
            target = AgentState::done;
        }
        break;
    case HookSignal::Kind::sessionStarted:
        session.quotaResetAt.reset();
        session.backgroundTasks.clear();
        if (created) {
            session.awaitingFirstTurn = true;
            target = AgentState::done;
        } else {
            // An existing session keeps its state, which makes the transition below a no-op.
            target = session.state;
        }
        break;
    case HookSignal::Kind::promptSubmitted:
    case HookSignal::Kind::quotaResumed:
        session.quotaResetAt.reset();
        session.backgroundTasks.clear();
        break;
    case HookSignal::Kind::quotaWontResume:
        session.quotaResetAt.reset();
        session.backgroundTasks.clear();
        target = AgentState::done;
        break;
    case HookSignal::Kind::turnStopped: {
        session.quotaResetAt.reset();
        session.backgroundTasks.clear();
        target = AgentState::done;
        // The tasks the signal carried are reported first, so the reader can take them into
        // account when asked what is still running.
        if (backgroundTasks) {
            if (signal.backgroundTasks) {
                backgroundTasks->report(*signal.backgroundTasks, session);
            }
            // Work the agent left running keeps the turn open until the last task ends.
            std::vector<BackgroundTask> running = backgroundTasks->running(session);
            if (!running.empty()) {
                session.activitySummary = BackgroundTasks::detail(running);
                session.activityAt = r;
                session.backgroundTasks = std::move(running);
                target = AgentState::working;
            }
        }
        break;
    }
    case HookSignal::Kind::sessionEnded:
        break; // handled above
    }

    transition(session, target, r);
    // previous is set whenever created is false, so the dereference only happens for an existing
    // session.
    if (created || target != *previous) {
        notify(session, previous);
    }
}

void SessionTracker::noteActivity(std::string_view sessionKey, Date at) {
    const auto found = sessions_.find(sessionKey);
    if (found == sessions_.end()) {
        return;
    }
    AgentSession &session = found->second;
    session.lastActivity = at;
    if (session.state == AgentState::stalled) {
        transition(session, AgentState::working, at);
        notify(session, AgentState::stalled);
    }
}

void SessionTracker::tick(Date now, const Liveness &isAlive) {
    // One walk over the table, each session reached once through its iterator. The observer may call
    // back in and change the table, so its calls wait until the walk is over.
    std::vector<std::pair<AgentSession, std::optional<AgentState>>> transitions;
    // While this pointer is set, notify appends to the local list instead of calling out; it is
    // cleared before the list is delivered.
    deferredNotifications_ = &transitions;

    for (auto it = sessions_.begin(); it != sessions_.end();) {
        AgentSession &session = it->second;
        const TimeInterval idle = now - session.lastActivity;

        const auto removeAndRecord = [&] {
            // The session is moved out before the erase, and the key is used before the erase ends
            // its lifetime; record then sees the moved copy.
            const AgentSession removed = std::move(session);
            forget(it->first);
            it = sessions_.erase(it);
            record(removed, now, std::nullopt);
        };

        if (isAlive && !isAlive(session)) {
            removeAndRecord();
            continue;
        }
        const bool held = session.state == AgentState::waitingOnQuota && session.quotaResetAt &&
                          now < *session.quotaResetAt + quotaHoldAfterReset;
        if (idle > config.abandonAfter && !held) {
            removeAndRecord();
            continue;
        }
        if (session.state == AgentState::done) {
            if (now - session.stateSince > config.doneRetention) {
                // Its turn was recorded when it became done.
                forget(it->first);
                it = sessions_.erase(it);
                continue;
            }
            if (!session.backgroundTasks.empty()) {
                recheckBackgroundTasks(session, now);
            }
            ++it;
            continue;
        }
        if (!session.backgroundTasks.empty()) {
            recheckBackgroundTasks(session, now);
        } else if (session.state == AgentState::working && idle > config.stallAfter) {
            transition(session, AgentState::stalled, now);
            notify(session, AgentState::working);
        }
        ++it;
    }

    deferredNotifications_ = nullptr;
    if (onTransition) {
        for (const auto &[session, previous] : transitions) {
            onTransition(session, previous);
        }
    }
}

std::vector<AgentSession> SessionTracker::orderedSessions() const {
    // Sessions are large; sort pointers and copy each session once.
    std::vector<const AgentSession *> order;
    order.reserve(sessions_.size());
    for (const auto &entry : sessions_) {
        order.push_back(&entry.second);
    }
    // Higher priority comes first, then the earlier start; the stable sort keeps map order for
    // equal pairs.
    std::stable_sort(order.begin(), order.end(), [](const AgentSession *a, const AgentSession *b) {
        const int pa = priority(a->state);
        const int pb = priority(b->state);
        if (pa != pb) {
            return pa > pb;
        }
        return a->startedAt < b->startedAt;
    });
    std::vector<AgentSession> ordered;
    ordered.reserve(order.size());
    for (const AgentSession *session : order) {
        ordered.push_back(*session);
    }
    return ordered;
}

std::optional<AgentState> SessionTracker::aggregateState() const {
    std::optional<AgentState> best;
    for (const auto &entry : sessions_) {
        if (!best || priority(entry.second.state) > priority(*best)) {
            best = entry.second.state;
        }
    }
    return best;
}

void SessionTracker::restoreHistory(std::vector<RunRecord> records) {
    // Restored records go before those gathered since start, and only the newest historyLimit
    // remain: with a limit of 200, 150 restored plus 100 live keep the last 50 restored and all
    // 100 live.
    records.insert(records.end(), std::make_move_iterator(history_.begin()),
                   std::make_move_iterator(history_.end()));
    if (records.size() > historyLimit) {
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(historyLimit));
    }
    history_ = std::move(records);
}

void SessionTracker::transition(AgentSession &session, AgentState target, Date at) {
    if (target == session.state) {
        return;
    }
    // Any real change ends the fresh-session mark, so later activity hooks after a done are
    // treated as a turn's tail.
    session.awaitingFirstTurn = false;
    // The stretch spent working is credited when working is left, both to the session and to the
    // open turn.
    if (session.state == AgentState::working) {
        const TimeInterval stretch = at - session.stateSince;
        session.workingSeconds += stretch;
        session.turnWorkingSeconds += stretch;
    }
    if (target == AgentState::done) {
        session.state = AgentState::done;
        session.stateSince = at;
        // A turn is recorded only when one was open; done to done never reaches here.
        if (session.turnStartedAt) {
            record(session, at, AgentState::done);
            session.turnStartedAt.reset();
            session.turnWorkingSeconds = 0;
        }
        return;
    }
    // Leaving done opens a turn, which stays open across working, waiting and stalled until done
    // again.
    if (!session.turnStartedAt) {
        session.turnStartedAt = at;
        session.turnWorkingSeconds = 0;
    }
    session.state = target;
    session.stateSince = at;
}

void SessionTracker::record(const AgentSession &session, Date endedAt, std::optional<AgentState> outcome) {
    if (!session.turnStartedAt) {
        return;
    }
    TimeInterval working = session.turnWorkingSeconds;
    // Called from transition the state is already done, so nothing is added twice; called when a
    // session is removed, the running stretch is not yet credited and is added here.
    if (session.state == AgentState::working) {
        working += endedAt - session.stateSince;
    }
    history_.push_back(RunRecord{session.agent, session.projectName(), *session.turnStartedAt, endedAt,
                                 working, outcome.value_or(session.state)});
    if (history_.size() > historyLimit) {
        history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(historyLimit));
    }
}

void SessionTracker::recheckBackgroundTasks(AgentSession &session, Date now) {
    std::vector<BackgroundTask> running =
        backgroundTasks ? backgroundTasks->running(session) : std::vector<BackgroundTask>{};
    // An unchanged list costs nothing: no summary update and no notification.
    if (running == session.backgroundTasks) {
        return;
    }
    session.backgroundTasks = std::move(running);
    // Only a working session is closed by its tasks finishing; other states just keep the new
    // list.
    if (session.state != AgentState::working) {
        return;
    }
    if (!session.backgroundTasks.empty()) {
        session.activitySummary = BackgroundTasks::detail(session.backgroundTasks);
        return;
    }
    session.activitySummary = "Finished";
    session.activityAt = now;
    transition(session, AgentState::done, now);
    notify(session, AgentState::working);
}

void SessionTracker::notify(const AgentSession &session, std::optional<AgentState> previous) {
    if (deferredNotifications_) {
        deferredNotifications_->emplace_back(session, previous);
        return;
    }
    if (onTransition) {
        // A copy: the observer may call back into the tracker and change or drop the stored session.
        const AgentSession copy = session;
        onTransition(copy, previous);
    }
}

void SessionTracker::forget(const std::string &key) {
    // Only the reader's per-session state is dropped here; the session table is changed by the
    // callers.
    if (backgroundTasks) {
        backgroundTasks->forget(key);
    }
}

} // namespace pelimor
