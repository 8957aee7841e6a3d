#pragma once
// The search for a sandboxed agent's process beside the hook listener, and what it remembers.
//
// An agent in a pid namespace of its own cannot name its process to the listener; the process is
// found from the hook tool's connection instead (see `ConnectionAgent`), by a walk of processes'
// descriptors that may take long. The walks run one at a time on a thread of their own, so that no
// request waits behind one, and what a walk found is kept for the agent's session, so that a session
// is searched for once and its later events go on at once. A session whose walk found nothing is
// tried again only after a wait, not at each of its events.

#include "PelimorCore/ProcessIdentity.h"
#include "PelimorCore/util/Date.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unordered_map>
#include <utility>

namespace pelimor {

/// The agent process found for each session, the sessions used most recently kept. Not thread-safe:
/// its owner guards it.
class SandboxedSessions {
public:
    /// Sessions kept at most, the least recently used forgotten first: far more than one user runs
    /// at once, and a few hundred bytes each.
    static constexpr std::size_t defaultCapacity = 256;
    /// The wait before a session whose search found nothing is searched for again, doubled at each
    /// further miss up to `longestRetry`, in seconds.
    static constexpr TimeInterval firstRetry = 5.0;
    static constexpr TimeInterval longestRetry = 60.0;

    explicit SandboxedSessions(std::size_t capacity = defaultCapacity);

    enum class Kind {
        unknown,   ///< nothing kept
        found,     ///< `process` was found for it
        searching, ///< its search (`ticket`) has not ended
        notFound,  ///< its last search found nothing, and the wait before the next is not over
        due,       ///< its last search found nothing, and it may be searched for again
    };
    struct Look {
        Kind kind = Kind::unknown;
        std::optional<ProcessIdentity> process;
        std::uint64_t ticket = 0;
        bool operator==(const Look &) const = default;
    };

    /// What is kept for session `key` at `now`. Counts as a use: the session is kept over every
    /// session used before it.
    Look look(const std::string &key, TimeInterval now);
    /// What is kept for `key` while it still waits for the search of `ticket`, or was settled by it;
    /// none once the session was forgotten or searched for again since. Not a use.
    std::optional<Look> of(const std::string &key, std::uint64_t ticket) const;
    /// Marks a search for `key` as started (a use) and gives its ticket.
    std::uint64_t searching(const std::string &key);
    /// What the search of `ticket` found for `key` at `now`; kept only while `key` still waits for
    /// that very search, so a session that ended (or was forgotten) meanwhile stays forgotten.
    void settle(const std::string &key, std::uint64_t ticket, const std::optional<ProcessIdentity> &found,
                TimeInterval now);
    void forget(const std::string &key);
    /// Forgets `key` when it still waits for the search of `ticket`, which will not come.
    void abandon(const std::string &key, std::uint64_t ticket);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        std::uint64_t ticket = 0;
        bool searching = true;
        std::optional<ProcessIdentity> process;
        int misses = 0;
        TimeInterval retryAt = 0;
    };
    using Entries = std::list<Entry>;
    // Least recently used first.
    Entries entries_;
    std::unordered_map<std::string, Entries::iterator> index_;
    std::size_t capacity_;
    std::uint64_t lastTicket_ = 0;

    Entries::iterator use(Entries::iterator entry);
};

/// The searches for sandboxed agents' processes, and the sessions they found.
class SandboxedAgentSearch {
public:
    /// The search for a request that named `named`, whose client's socket has inode `peerSocket` and
    /// belongs to `owner`. `stop` is requested when the server goes or the request's answer has gone
    /// (the hook tool, the one way to its agent, ends once answered).
    using Find = std::function<std::optional<ProcessIdentity>(const std::optional<ProcessIdentity> &named,
                                                              std::uint64_t peerSocket, uid_t owner,
                                                              std::stop_token stop)>;
    /// What search `search` found (none: nothing, or skipped), called on the searching thread.
    using Done = std::function<void(std::uint64_t search, std::optional<ProcessIdentity> found)>;
    /// Now, in seconds on a clock that never goes back.
    using Clock = std::function<TimeInterval()>;
    /// Whether a process found earlier is still that very process, running.
    using StillRuns = std::function<bool(const ProcessIdentity &process)>;

    /// Searches waiting at most; a request beyond them goes without one.
    static constexpr std::size_t maxSearchesWaiting = 64;

    /// The session a request belongs to: a key naming its agent and session, and whether the event
    /// ends that session.
    struct Session {
        std::string key;
        bool ends = false;
    };

    /// What to do for one request that needs its agent found.
    struct Plan {
        /// The process kept for its session, still running: handed on, no search.
        std::optional<ProcessIdentity> known;
        /// Whether a search is to start.
        bool search = true;
        /// The session and ticket the search's find is kept for; none when it is not to be kept.
        std::optional<std::pair<std::string, std::uint64_t>> keep;
    };

    explicit SandboxedAgentSearch(Done done, Clock clock = steadySeconds,
                                  std::size_t sessionsKept = SandboxedSessions::defaultCapacity);
    /// Stops and joins the searching thread (see `close`).
    ~SandboxedAgentSearch();
    SandboxedAgentSearch(const SandboxedAgentSearch &) = delete;
    SandboxedAgentSearch &operator=(const SandboxedAgentSearch &) = delete;

    /// The plan for a request of `session` (none when its body names none: searched for every time).
    /// `stillRuns` is asked outside the lock, since it reads the process's status; a process that no
    /// longer runs is forgotten and searched for again. An event that ends its session forgets it,
    /// also while its first search runs: what that search finds is then not kept.
    Plan plan(const std::optional<Session> &session, const StillRuns &stillRuns);

    /// Queues a search by `find`, its number, or none when `maxSearchesWaiting` wait already or the
    /// search is closed. `answerGone` stops it, or skips it while it waits.
    std::optional<std::uint64_t> start(Find find, const std::optional<ProcessIdentity> &named,
                                       std::uint64_t peerSocket, uid_t owner,
                                       std::optional<std::pair<std::string, std::uint64_t>> keep,
                                       std::stop_token answerGone);

    /// No search starts after this; the one running is asked to stop and waited for. Whoever starts
    /// searches must have stopped doing so, or one may start after.
    void close();

    /// Seconds on the steady clock.
    static TimeInterval steadySeconds();

private:
    struct Search {
        std::uint64_t number = 0;
        Find find;
        std::optional<ProcessIdentity> named;
        std::uint64_t peerSocket = 0;
        uid_t owner = 0;
        std::optional<std::pair<std::string, std::uint64_t>> keep;
        std::stop_token answerGone;
    };

    Done done_;
    Clock clock_;
    // Everything below but the walk itself is guarded by `mutex_`.
    std::mutex mutex_;
    std::condition_variable_any waiting_;
    std::deque<Search> searches_;
    std::uint64_t lastSearch_ = 0;
    SandboxedSessions sessions_;
    bool closing_ = false;
    // Started with the first search; stopped and joined by `close`.
    std::jthread searcher_;

    void searchLoop(std::stop_token stop);
};

} // namespace pelimor
