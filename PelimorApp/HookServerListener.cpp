#include "PelimorApp/HookServerListener.h"

#include "PelimorCore/PeerAgent.h"
#include "platform/proc/ProcessLiveness.h"

namespace pelimor {

HookServerListener::HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler)
    // A table of its own: the controller's is read on the main thread, and a table serves one
    // thread at a time.
    : processes_(std::make_unique<platform::ProcProcessTable>()),
      server_(port, std::move(onFailure), std::move(handler)) {}

HookListener::Factory HookServerListener::factory() {
    return
        [](std::uint16_t port, FailureCallback onFailure, Handler handler) -> std::unique_ptr<HookListener> {
            return std::make_unique<HookServerListener>(port, std::move(onFailure), std::move(handler));
        };
}

void HookServerListener::start(const std::filesystem::path &tokenURL) {
    server_.onReady = onReady;
    server_.agentProcessLookup = [processes = processes_.get(), ownNamespace = platform::ownPidNamespace()](
                                     const std::optional<ProcessIdentity> &named,
                                     std::optional<std::uint64_t> peerSocket) {
        return PeerAgent::resolve(named, peerSocket, *processes, ownNamespace);
    };
    server_.start(tokenURL);
}

void HookServerListener::stop() {
    server_.stop();
}

} // namespace pelimor
