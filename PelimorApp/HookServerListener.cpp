#include "PelimorApp/HookServerListener.h"

#include "PelimorCore/AgentSession.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/Pelimor.h"
#include "platform/proc/ProcessLiveness.h"

namespace pelimor {

HookServerListener::HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler,
                                       std::optional<std::string> portProblem)
    // A table of its own: the controller's is read on the main thread, and a table serves one
    // thread at a time.
    : processes_(std::make_unique<platform::ProcProcessTable>()),
      recallProcesses_(std::make_unique<platform::ProcProcessTable>()),
      connectionAgent_(
          *processes_,
          [this](std::uint64_t socket, uid_t owner) -> std::optional<platform::ProcessID> {
              // The first holder is the hook tool: only it holds its end of the connection.
              const std::vector<pid_t> found =
                  holders_.find({.inodes = {socket}, .owner = owner, .most = 1, .cancelled = [this] {
                                     return searchStop_.stop_requested();
                                 }});
              return found.empty() ? std::nullopt : std::optional<platform::ProcessID>(found.front());
          },
          platform::ownPidNamespace()),
      server_(port, onFailure, std::move(handler)), onFailure_(std::move(onFailure)),
      portProblem_(std::move(portProblem)) {}

HookListener::Factory HookServerListener::factory(std::optional<std::string> portProblem) {
    return [portProblem = std::move(portProblem)](std::uint16_t port, FailureCallback onFailure,
                                                  Handler handler) -> std::unique_ptr<HookListener> {
        return std::make_unique<HookServerListener>(port, std::move(onFailure), std::move(handler),
                                                    portProblem);
    };
}

std::string HookServerListener::invalidPortText(const std::string &portProblem) {
    return portProblem +
           ", so agent events can't reach Pelimor. Set it to the same free port for Pelimor and the agents, "
           "or remove it to use " +
           std::to_string(Pelimor::defaultHookPort) + ".";
}

void HookServerListener::start(const std::filesystem::path &tokenURL) {
    // Listening on the default port instead would leave the agents' hook tool, which refuses the
    // same value, posting to nothing while everything looked fine here.
    if (portProblem_) {
        if (onFailure_) {
            onFailure_(invalidPortText(*portProblem_));
        }
        return;
    }
    server_.onReady = onReady;
    server_.tracedHandler = tracedHandler;
    server_.onAgentFound = onAgentFound;
    // Searched only for an owner that takes what is found.
    if (tracedHandler && onAgentFound) {
        server_.agentSearch.needed =
            [ownNamespace = platform::ownPidNamespace()](const std::optional<ProcessIdentity> &named) {
                return ConnectionAgent::needed(named, ownNamespace);
            };
        server_.agentSearch.find = [this](const std::optional<ProcessIdentity> &named,
                                          std::uint64_t peerSocket, uid_t owner, std::stop_token stop) {
            searchStop_ = std::move(stop);
            return connectionAgent_.find(named, peerSocket, owner);
        };
        // The session is the controller's: the agent and the identifier its payload gives.
        server_.agentSearch.session =
            [](AgentKind agent, std::string_view body) -> std::optional<HookServer::AgentSearch::Session> {
            const std::optional<HookSignal> signal = HookSignal::parse(agent, body, Date{});
            if (!signal) {
                return std::nullopt;
            }
            return HookServer::AgentSearch::Session{sessionKey(signal->agent, signal->sessionID),
                                                    signal->kind == HookSignal::Kind::sessionEnded};
        };
        server_.agentSearch.stillRuns =
            [this, ownNamespace = platform::ownPidNamespace()](const ProcessIdentity &process) {
                return process.presence(*recallProcesses_, platform::processIsGone, ownNamespace) ==
                       ProcessIdentity::Presence::alive;
            };
    }
    server_.start(tokenURL);
}

void HookServerListener::stop() {
    server_.stop();
}

} // namespace pelimor
