#pragma once
// An agent may end its turn while work it started keeps running. Per-agent readers find those tasks
// in the agent's own files; the coordinator asks the right reader for a session and adds one rule:
// a reading whose files have not been written for longer than `expireAfter` no longer keeps the
// session working, and the tasks it held stay out for that session until the session is forgotten.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/BackgroundTask.h"
#include "PelimorCore/util/Date.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelimor {

/// Reads one agent's background tasks from its files. Called on the main thread only.
class BackgroundTaskReader {
public:
    virtual ~BackgroundTaskReader() = default;

    /// The tasks running now for `session`, with `lastWrite` the modification time of the files read
    /// (not the time of reading); none when the reader can say nothing about the session.
    virtual std::optional<BackgroundTaskReading> read(const AgentSession &session) = 0;
    /// Drops every piece of state kept for the key; may be called for keys never seen.
    virtual void forget(const std::string &sessionKey) = 0;
    /// The tasks the agent itself reported at the end of its turn (possibly none).
    virtual void report(const std::vector<BackgroundTask> &tasks, const AgentSession &session) {
        (void)tasks;
        (void)session;
    }
};

class BackgroundTasks {
public:
    using Clock = std::function<Date()>;
    /// At most one reader per agent; forgetting walks them in this map's order.
    using Readers = std::map<AgentKind, std::unique_ptr<BackgroundTaskReader>>;

    /// Without a clock the coordinator reads the system's wall clock.
    explicit BackgroundTasks(Readers readers, Clock now = {});

    BackgroundTasks(const BackgroundTasks &) = delete;
    BackgroundTasks &operator=(const BackgroundTasks &) = delete;
    BackgroundTasks(BackgroundTasks &&) = default;
    BackgroundTasks &operator=(BackgroundTasks &&) = default;

    /// A reading older than this (strictly) no longer counts: three hours.
    TimeInterval expireAfter = 10800;
    /// The coordinator's clock.
    Clock now;

    std::set<AgentKind> supportedAgents() const;
    /// The reader of an agent, owned by the coordinator; null when there is none.
    BackgroundTaskReader *reader(AgentKind agent) const;

    /// The running tasks of a session that still count, in the reader's order.
    std::vector<BackgroundTask> running(const AgentSession &session);
    /// Hands the tasks an agent reported to the reader of its agent, an empty list included.
    void report(const std::vector<BackgroundTask> &tasks, const AgentSession &session);
    /// Forgets a session here and in every reader.
    void forget(const std::string &sessionKey);

    /// The activity text for a list of running tasks.
    static std::string detail(const std::vector<BackgroundTask> &tasks);

    /// The standard readers, new on every call: Claude Code, Codex and Qwen Code. A Qwen Code shell
    /// whose process is gone is left out only when `checkingProcessIDs` is true.
    static Readers readers(bool checkingProcessIDs);
    /// `readers(false)`.
    static Readers defaultReaders();

private:
    Readers readers_;
    std::map<std::string, std::set<std::string>, std::less<>> expired_;
};

} // namespace pelimor
