#include "PelimorCore/BackgroundTasks.h"

#include "PelimorCore/util/Text.h"
#include "platform/time/SystemClock.h"

#include <algorithm>

namespace pelimor {

namespace {

// A description longer than this would crowd the session row; the generic text stands in for it.
constexpr std::size_t longestDetail = 48;

} // namespace

BackgroundTasks::BackgroundTasks(Readers readers, Clock now)
    : now(std::move(now)), readers_(std::move(readers)) {
    if (!this->now) {
        this->now = [] { return Date{platform::wallClockNow()}; };
    }
}

std::set<AgentKind> BackgroundTasks::supportedAgents() const {
    std::set<AgentKind> agents;
    for (const auto &[agent, reader] : readers_) {
        if (reader) {
            agents.insert(agent);
        }
    }
    return agents;
}

BackgroundTaskReader *BackgroundTasks::reader(AgentKind agent) const {
    const auto found = readers_.find(agent);
    return found == readers_.end() ? nullptr : found->second.get();
}

std::vector<BackgroundTask> BackgroundTasks::running(const AgentSession &session) {
    BackgroundTaskReader *const source = reader(session.agent);
    if (!source) {
        return {};
    }
    std::optional<BackgroundTaskReading> reading = source->read(session);
    if (!reading) {
        return {};
    }
    const std::string key = session.id();
    std::vector<BackgroundTask> remaining = std::move(reading->running);
    if (const auto gone = expired_.find(key); gone != expired_.end()) {
        std::erase_if(remaining, [&](const BackgroundTask &task) { return gone->second.contains(task.id); });
    }
    if (remaining.empty()) {
        return {};
    }
    // A reader whose files stopped changing hours ago most likely lost track of a task that ended
    // (a killed agent, a crashed shell); keeping the computer awake for it forever would be worse.
    if (now() - reading->lastWrite > expireAfter) {
        auto &ids = expired_[key];
        for (const auto &task : remaining) {
            ids.insert(task.id);
        }
        return {};
    }
    return remaining;
}

void BackgroundTasks::report(const std::vector<BackgroundTask> &tasks, const AgentSession &session) {
    if (BackgroundTaskReader *const target = reader(session.agent)) {
        target->report(tasks, session);
    }
}

void BackgroundTasks::forget(const std::string &sessionKey) {
    if (const auto found = expired_.find(sessionKey); found != expired_.end()) {
        expired_.erase(found);
    }
    // Keys carry the agent's name, but a reader may keep state under any key it was handed.
    for (const auto &[agent, reader] : readers_) {
        if (reader) {
            reader->forget(sessionKey);
        }
    }
}

std::string BackgroundTasks::detail(const std::vector<BackgroundTask> &tasks) {
    if (tasks.size() >= 2) {
        return std::to_string(tasks.size()) + " background tasks running";
    }
    if (tasks.size() == 1 && tasks.front().description) {
        std::string trimmed = trimmedWhitespace(*tasks.front().description);
        if (!trimmed.empty() && graphemeCount(trimmed) <= longestDetail) {
            return trimmed;
        }
    }
    return "Background task running";
}

} // namespace pelimor
