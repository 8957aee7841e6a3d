#include "PelimorApp/HookServerListener.h"

#include "PelimorCore/AgentSession.h"
#include "PelimorCore/HookSignal.h"
#include "PelimorCore/Pelimor.h"
#include "platform/proc/ProcessLiveness.h"

namespace pelimor {

HookServerListener::Processes HookServerListener::Processes::system() {
    // Tables of their own: the controller's is read on the main thread, and a table serves one
    // thread at a time.
    return {std::make_unique<platform::ProcProcessTable>(), std::make_unique<platform::ProcProcessTable>(),
            "/proc", platform::processIsGone, platform::ownPidNamespace()};
}

HookServerListener::HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler,
                                       std::optional<std::string> portProblem)
    : HookServerListener(port, std::move(onFailure), std::move(handler), Processes::system(),
                         std::move(portProblem)) {}

HookServerListener::HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler,
                                       Processes processes, std::optional<std::string> portProblem)
    : processes_(std::move(processes)), holders_(processes_.procRoot),
      connectionAgent_(
          *processes_.search,
          [this](std::uint64_t socket, uid_t owner) -> std::optional<platform::ProcessID> {
              // The first holder is the hook tool: only it holds its end of the connection.
              const std::vector<pid_t> found =
                  holders_.find({.inodes = {socket}, .owner = owner, .most = 1, .cancelled = [this] {
                                     return searchStop_.stop_requested();
                                 }});
              return found.empty() ? std::nullopt : std::optional<platform::ProcessID>(found.front());
          },
          processes_.ownNamespace),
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
            [ownNamespace = processes_.ownNamespace](const std::optional<ProcessIdentity> &named) {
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
        // The very process found, by its start time: its identifier alone may name another process
        // by now.
        server_.agentSearch.stillRuns = [this](const ProcessIdentity &process) {
            return process.presence(*processes_.recall, processes_.isGone, processes_.ownNamespace) ==
                   ProcessIdentity::Presence::alive;
        };
    }
    server_.start(tokenURL);
}

void HookServerListener::stop() {
    server_.stop();
}

} // namespace pelimor
