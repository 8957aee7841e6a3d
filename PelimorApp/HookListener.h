#pragma once
// The controller's hook listener, behind a small interface so that scenario tests can start it,
// fail it, make it ready and hand it requests without a socket. The application's listener is the
// loopback `HookServer` (`HookServerListener`).
//
// Like the server, a listener calls its callbacks on a thread of its own; the controller moves
// their work to the main thread.

#include "PelimorCore/HookServer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace pelimor {

class HookListener {
public:
    using Handler = HookServer::Handler;
    using FailureCallback = HookServer::FailureCallback;
    /// Makes a listener for `port` that is not started yet.
    using Factory = std::function<std::unique_ptr<HookListener>(std::uint16_t port, FailureCallback onFailure,
                                                                Handler handler)>;

    virtual ~HookListener() = default;

    /// Called once the listener listens; set before `start`.
    std::function<void()> onReady;
    /// Set before `start` by an owner that follows agent processes a request cannot name itself
    /// (see `ConnectionAgent`): each accepted event comes here in the handler's place, with the
    /// number of the search for its agent process when one was started, and what the search found
    /// follows through `onAgentFound`. A listener that makes no searches may ignore both.
    HookServer::TracedHandler tracedHandler;
    HookServer::SearchHandler onAgentFound;

    /// Loads or creates the token at `tokenURL` and starts listening. Throws when the token cannot
    /// be had; a port that cannot be bound is reported through the failure callback instead.
    virtual void start(const std::filesystem::path &tokenURL) = 0;
    /// Stops listening.
    virtual void stop() = 0;
};

} // namespace pelimor
