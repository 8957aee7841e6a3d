#pragma once
// The loopback hook listener: HTTP/1.1 on 127.0.0.1, one POST per hook event from the hook tool.
//
// Each request is judged in a fixed order (origin header, Host, then method, token and path),
// answered at once with a constant response and the connection closed; only an accepted hook
// request then reaches the handler. Everything of a running server — accepting, reading, the
// per-connection deadline, responding and the handler call — runs on one thread of its own (an asio
// io_context), so no state of the listener needs a lock.
//
// Only clients of the user the listener runs as are served: the kernel's socket table tells who
// owns the other end of each accepted connection, and any other user's is closed before it is read.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/ProcessIdentity.h"
#include "PelimorCore/SandboxedAgentSearch.h"
#include "PelimorCore/util/Date.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace pelimor {

class HookServer {
public:
    /// Called once per accepted hook request, on the listener's thread, right after the response
    /// has been handed to the connection. The owner moves its work to its own thread.
    /// `agentProcess` is the agent process the hook tool named beside the payload; none when the
    /// request named none (an older hook tool) or named it in a form not understood.
    using Handler =
        std::function<void(AgentKind agent, std::string body, std::optional<ProcessIdentity> agentProcess)>;
    /// Called with a user-facing text when the listener fails, on the listener's thread.
    using FailureCallback = std::function<void(const std::string &message)>;
    /// As `Handler`, with the number of the search for the event's agent process started for it
    /// (none when none was needed or none could be started).
    using TracedHandler =
        std::function<void(AgentKind agent, std::string body, std::optional<ProcessIdentity> agentProcess,
                           std::optional<std::uint64_t> search)>;
    /// Finds the agent process behind an accepted request from its connection, when the request
    /// itself cannot say (see `ConnectionAgent`). Such a search may read every process's
    /// descriptors, so it never runs on the listener's thread (see `SandboxedAgentSearch`): the event
    /// is handed on at once and what the search finds follows through `onAgentFound`. Only the
    /// answer to that one request waits for its search (at most `longestHold`), since the hook tool,
    /// the way to the agent, ends once answered; every other request is answered as it comes. A
    /// search still waiting when that answer has gone is skipped (it reports nothing found), one
    /// running then is asked to stop, and what is found is kept for its session (`session`), so that
    /// a session is searched for once, not at every event.
    struct AgentSearch {
        /// Whether a request that named `named` needs a search. Asked on the listener's thread, so
        /// it must be cheap; without it every request with a known client socket is searched.
        std::function<bool(const std::optional<ProcessIdentity> &named)> needed;
        /// The search for a request (see `SandboxedAgentSearch::Find`). Runs on a thread of its own,
        /// one search at a time.
        SandboxedAgentSearch::Find find;

        using Session = SandboxedAgentSearch::Session;
        /// The session of a request that needs a search, read from its body on the listener's
        /// thread; none when the body names none. An agent keeps its process for the whole of a
        /// session, so what a search found is remembered for the session and its later events are
        /// handed on with it, answered at once, without a search; a session whose search found
        /// nothing is searched for again only after a wait. Without it, or without `stillRuns`,
        /// nothing is remembered.
        std::function<std::optional<Session>(AgentKind agent, std::string_view body)> session;
        /// Whether a process found earlier is still that very process, running (not another one under
        /// its reused identifier). Asked on the listener's thread before a remembered process is
        /// trusted; one that is not is forgotten and searched for again.
        SandboxedAgentSearch::StillRuns stillRuns;
    };
    /// Called on the listener's thread with what search `search` found (none: nothing), always
    /// after the handler call of its event.
    using SearchHandler = std::function<void(std::uint64_t search, std::optional<ProcessIdentity> agent)>;

    static constexpr std::size_t maxBody = 1048576;
    static constexpr std::size_t maxConnections = 32;
    static constexpr std::size_t readSize = 65536;
    /// Longest time the answer to a request whose agent is searched for waits for the search, in
    /// seconds: well within the hook tool's own wait for an answer.
    static constexpr TimeInterval longestHold = 0.5;

    /// `port` 0 lets the system choose. `connectionDeadline` is how long one connection may live
    /// at most; it is only ever shortened by tests. Starts nothing.
    HookServer(std::uint16_t port, FailureCallback onFailure, Handler handler,
               TimeInterval connectionDeadline = 10.0);
    /// Closes the listener and every connection and joins the listener's thread. Must not run on
    /// that thread (from the handler or a callback).
    ~HookServer();

    HookServer(const HookServer &) = delete;
    HookServer &operator=(const HookServer &) = delete;

    /// Called on the listener's thread once it listens; set before `start`.
    std::function<void()> onReady;
    /// Set before `start`: when set, it takes the handler's place.
    TracedHandler tracedHandler;
    /// Set before `start`; without `find` no search is made and the named process is handed on as
    /// it is.
    AgentSearch agentSearch;
    SearchHandler onAgentFound;

    /// Loads or creates the token at `tokenURL` (its error is thrown and nothing else happens),
    /// then starts listening on 127.0.0.1. Binding happens on the listener's thread: a port in use
    /// is reported through `onFailure`, not thrown.
    void start(const std::filesystem::path &tokenURL);

    /// Closes the listener. Connections already accepted finish on their own, within their deadline.
    void stop();

    /// The port actually bound while listening; none before, after a failure and after `stop`.
    std::optional<std::uint16_t> listeningPort() const;

    /// Polls `listeningPort` every 0.02 s until it gives a port or `timeout` seconds have passed.
    /// For tests and tools.
    std::optional<std::uint16_t> waitUntilListening(TimeInterval timeout) const;

    /// The text the user sees for a listener error: for a port in use, `describePortInUse` with
    /// neither the port nor its holder known; otherwise "Hook listener failed: " and the error's
    /// description.
    static std::string describe(const std::error_code &error);
    /// The text the user sees when the port is taken: another copy of Pelimor only when the holder
    /// was seen to be one, else another program on that port.
    static std::string describePortInUse(std::optional<std::uint16_t> port, bool heldByAnotherCopy);
    /// The same for an error thrown by `start` (a token file error or a listener error).
    static std::string describe(const std::exception &error);

private:
    struct State;
    std::uint16_t port;
    std::unique_ptr<State> state;
};

} // namespace pelimor
