#pragma once
// The controller's side of the loopback listener: it starts the listener (and starts it again after
// a failure), turns each accepted request into a signal for the session tracker, remembers which
// agent process each session's events came from, keeps the optional debug log of events, and asks
// its owner for a pass at most once per 0.3 s after the last.
//
// The listener calls back on its own thread; a request's body is read into a signal there, and only
// the failure message or the signal goes to the main thread, holding the intake weakly. Everything
// else runs on the main thread.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorApp/AppServices.h"
#include "PelimorApp/HookListener.h"
#include "PelimorCore/AgentProcess.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/ProcessIdentity.h"
#include "PelimorCore/SessionTracker.h"
#include "PelimorCore/util/Date.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#endif

#include <QObject>

namespace pelimor {

class HookIntake final : public QObject {
    Q_OBJECT

public:
    /// What the intake tells its owner, always on the main thread.
    struct Owner {
        /// The listener could not start, or stopped; `message` is for the user.
        std::function<void(const std::string &message)> listenerFailed;
        /// The listener answers requests.
        std::function<void()> listenerReady;
        /// An agent's hooks delivered an event, before the tracker sees it.
        std::function<void(AgentKind agent)> delivered;
        /// A pass, now.
        std::function<void()> evaluate;
    };

    /// How far apart two passes run at least when hook events ask for them.
    static constexpr TimeInterval minimumPassInterval = 0.3;
    /// How long a failed listener waits before it is started again.
    static constexpr TimeInterval listenerRetryInterval = 30;

    /// `services` needs the clock, the queue, the settings, the listener factory with its port and
    /// token file, and the process table with its helpers. It and `tracker` outlive the intake.
    HookIntake(const AppServices &services, SessionTracker &tracker, Owner owner);
    ~HookIntake() override;
    HookIntake(const HookIntake &) = delete;
    HookIntake &operator=(const HookIntake &) = delete;

    /// Makes and starts a listener; a start that throws leaves the previous one, if any, and reports
    /// the failure.
    void start();
    /// Starts the listener again once it has been down for `listenerRetryInterval`; never in a
    /// render run, which must not take the hook port from a running copy of the application.
    void retryIfDown(Date now);
    bool listenerDown() const { return listenerDown_; }

    /// One event from the listener, stamped with the controller's clock when the main thread takes
    /// it. `agentProcess` is the process the hook tool named, if any; `search` the number of the
    /// listener's search for the agent process behind the event's connection, when one was started
    /// (the named process then counts only once the search has answered, through `agentFound`).
    void receive(HookSignal signal, const std::optional<ProcessIdentity> &agentProcess = std::nullopt,
                 std::optional<std::uint64_t> search = std::nullopt);
    /// What the listener's search `search` found for its event: the agent process as this namespace
    /// numbers it, or none. It becomes the event's session's agent process, as a named one would;
    /// a search that found nothing leaves the session's process as it was.
    void agentFound(std::uint64_t search, const std::optional<ProcessIdentity> &agent);
    /// Searches whose answer has not come yet, at most.
    static constexpr std::size_t searchesAwaited = 64;

    /// Ends, as its agent's own end event would, every session whose agent process is verifiably
    /// gone; a process that cannot be told leaves its session to the timed rules.
    void endSessionsOfEndedAgents(Date now);

    /// Those of `processes` whose hooks said, in their latest event, that the turn or the session
    /// ended: the process an event named, or the scanned agent process above it (a loader above
    /// its native program). Such an agent only waits, whatever CPU its interface spends.
    /// A process that has just ended stays quiet for as long as the last scan still lists it.
    std::set<platform::ProcessID> quietAgentProcesses(const std::vector<AgentProcess> &processes);

    /// By session key, for each session whose latest events named its agent process: the scanned
    /// agent process that is (the process named, or the scanned agent process above it), none when
    /// it is not among `processes` or cannot be told. A session without an entry named no process
    /// (an agent in a sandbox the search could not see into, an older hook tool). A process that
    /// has just ended stays its session's for as long as the last scan still lists it.
    std::map<std::string, std::optional<platform::ProcessID>, std::less<>>
    sessionProcesses(const std::vector<AgentProcess> &processes);

    /// The pass marks the throttle counts from: a pass began, and one ended however it ended.
    void passStarted(Date now) { lastPassStarted_ = now; }
    void passEnded(Date now) { lastPassEnded_ = now; }

private:
    void listenerFailed(const std::string &message);
    void listenerReady();
    /// Keeps the agent process an event named for its session, or forgets it when the event named
    /// none or ended the session.
    void rememberAgentProcess(const std::string &key, const std::optional<ProcessIdentity> &agentProcess);
    /// The scanned agent process of `process` at this scan, as `quietAgentProcesses` finds it;
    /// `scanned` keeps it for a process that ends before the next scan.
    std::optional<platform::ProcessID> scannedAgent(const ProcessIdentity &process,
                                                    std::optional<platform::ProcessID> &scanned,
                                                    const std::vector<AgentProcess> &processes) const;
    /// Notes whether the process an event named now waits (its session done or ended) or works.
    void rememberQuiet(const std::string &key, const std::optional<ProcessIdentity> &agentProcess);
    void logHookEvent(const HookSignal &signal);
    /// A pass at once, or one deferred pass at the 0.3 s mark after the last.
    void schedulePass();
    /// "hook-events.log" beside the token file.
    std::filesystem::path hookEventLogURL() const;
    Date now() const;

    const AppServices &services_;
    SessionTracker &tracker_;
    Owner owner_;
    std::unique_ptr<HookListener> server_;
    bool listenerDown_ = false;
    Date lastListenerStart_ = Date::distantPast();
    /// An agent process an event came from, and the scanned agent process it was last found as.
    struct NamedProcess {
        ProcessIdentity process;
        std::optional<platform::ProcessID> scanned;
    };
    /// By session key: the agent process the session's latest hook event came from, when the hook
    /// tool named one.
    std::map<std::string, NamedProcess, std::less<>> agentProcesses_;
    /// Agent processes whose latest hook event ended their turn or their session, oldest first. They
    /// outlive the sessions (an ended session is gone at once, a done one after its retention) and
    /// go when the process does or a later event says it works.
    std::vector<NamedProcess> quietProcesses_;
    /// The listener's searches not answered yet, oldest first, with the session key of their event.
    std::vector<std::pair<std::uint64_t, std::string>> awaitedSearches_;
    Date lastPassStarted_ = Date::distantPast();
    Date lastPassEnded_ = Date::distantPast();
    bool passPending_ = false;
};

} // namespace pelimor
