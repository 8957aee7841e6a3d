#include "PelimorCore/HookTool.h"

#include "PelimorCore/AgentCatalog.h"
#include "PelimorCore/HookToken.h"
#include "PelimorCore/Pelimor.h"
#include "PelimorCore/util/Text.h"
#include "platform/io/DeadlineRead.h"
#include "platform/net/KernelSocketOwners.h"
#include "platform/net/LoopbackHTTP.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/random/SecureRandom.h"
#include "platform/users/UserNames.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace pelimor {
namespace {

constexpr std::string_view eventNameKey = "hook_event_name";

std::chrono::milliseconds milliseconds(TimeInterval seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// A header value cannot hold a line break or other control bytes; a token with one would break the
// request apart, so it is left out and the listener refuses the request like one without a token.
bool isHeaderValue(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string postRequest(std::string_view path, std::uint16_t port, const std::optional<std::string> &token,
                        std::optional<std::string_view> jsonBody,
                        const std::optional<ProcessIdentity> &agentProcess = std::nullopt,
                        std::string_view checkNonce = {}) {
    std::string request;
    request.reserve(256 + (jsonBody ? jsonBody->size() : 0));
    request.append("POST ").append(path).append(" HTTP/1.1\r\n");
    request.append("Host: ")
        .append(Pelimor::hookHost)
        .append(":")
        .append(std::to_string(port))
        .append("\r\n");
    if (jsonBody) {
        request.append("Content-Type: application/json\r\n");
    }
    if (token && isHeaderValue(*token)) {
        request.append("X-Pelimor-Token: ").append(*token).append("\r\n");
    }
    if (agentProcess) {
        request.append(ProcessIdentity::header)
            .append(": ")
            .append(agentProcess->headerValue())
            .append("\r\n");
    }
    if (!checkNonce.empty()) {
        request.append("X-Pelimor-Check: ").append(checkNonce).append("\r\n");
    }
    const std::size_t length = jsonBody ? jsonBody->size() : 0;
    request.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    request.append("Connection: close\r\n\r\n");
    if (jsonBody) {
        request.append(*jsonBody);
    }
    return request;
}

// Lets the exchange go ahead only with a listener of `self`, and keeps what it found for the
// self-test. The listener's end is what matters: the token and the payload go to whoever holds it.
struct ListenerCheck {
    const platform::SocketOwners &owners;
    uid_t self;
    std::optional<uid_t> owner;
    bool refused = false;

    bool operator()(int connectedSocket) {
        owner = owners.listenerOwner(connectedSocket);
        refused = owner != self;
        return !refused;
    }
};

} // namespace

AgentKind HookTool::agent(const std::vector<std::string> &arguments,
                          const std::function<std::optional<AgentKind>()> &callerAgent) {
    const AgentKind named = arguments.empty()
                                ? AgentKind::other
                                : agentKindFromRawValue(arguments.front()).value_or(AgentKind::other);
    if (named != AgentKind::claude || !callerAgent) {
        return named;
    }
    // Other agents borrow Claude Code's hook format and with it the tool's "claude" argument; the
    // process that started the hook runner tells them apart.
    const std::optional<AgentKind> caller = callerAgent();
    return caller && *caller != AgentKind::claude ? *caller : named;
}

std::optional<AgentKind> HookTool::callerAgent(const platform::ProcessTable &processes,
                                               platform::ProcessID parent) {
    const std::optional<ProcessIdentity::Ancestor> nearest = ProcessIdentity::nearestAgent(processes, parent);
    return nearest ? std::optional<AgentKind>(nearest->agent) : std::nullopt;
}

HookTool::Caller HookTool::caller(const std::vector<std::string> &arguments,
                                  const platform::ProcessTable &processes, platform::ProcessID parent,
                                  std::optional<std::uint64_t> pidNamespace) {
    const std::optional<ProcessIdentity::Ancestor> nearest = ProcessIdentity::nearestAgent(processes, parent);
    Caller found{
        agent(arguments,
              [&nearest] { return nearest ? std::optional<AgentKind>(nearest->agent) : std::nullopt; }),
        std::nullopt};
    if (nearest && nearest->agent == found.agent && pidNamespace) {
        found.process = ProcessIdentity::read(processes, nearest->pid, *pidNamespace);
    }
    return found;
}

std::optional<std::string> HookTool::payload(const std::vector<std::string> &arguments, AgentKind agent,
                                             std::string input) {
    const bool hasTwo = arguments.size() >= 2;
    if (input.empty()) {
        if (hasTwo && arguments.back().starts_with("{")) {
            input = arguments.back();
        } else if (agent == AgentKind::aider) {
            input = defaultPayload;
        } else {
            return std::nullopt;
        }
    }
    if (hasTwo && !arguments[1].starts_with("{")) {
        input = withEventName(std::move(input), arguments[1]);
    }
    return input;
}

std::string HookTool::withEventName(std::string body, std::string_view eventName) {
    try {
        // Ordered, so that the agent's members keep their order and the event name comes last.
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(body);
        if (!object.is_object() || object.contains(eventNameKey)) {
            return body;
        }
        object[std::string(eventNameKey)] = std::string(eventName);
        return object.dump();
    } catch (const std::exception &) {
        // Not JSON, or an event name that is not UTF-8 and cannot be written: sent as it came.
        return body;
    }
}

std::string HookTool::hookRequest(AgentKind agent, const std::optional<std::string> &token,
                                  std::string_view body, std::uint16_t port,
                                  const std::optional<ProcessIdentity> &agentProcess) {
    return postRequest("/hook/" + std::string(rawValue(agent)), port, token, body, agentProcess);
}

std::string HookTool::checkRequest(const std::optional<std::string> &token, std::uint16_t port,
                                   std::string_view nonce) {
    return postRequest("/check", port, token, std::nullopt, std::nullopt, nonce);
}

std::string HookTool::tokenFileLine(const std::filesystem::path &tokenURL, bool readable) {
    return "token file: " + tokenURL.string() + (readable ? " (readable)" : " (missing or unreadable)");
}

HookTool::CheckVerdict HookTool::checkVerdict(const std::optional<platform::HTTPAnswer> &answer,
                                              const std::optional<std::string> &token,
                                              std::string_view nonce) {
    if (!answer) {
        return CheckVerdict::notListening;
    }
    // Pelimor refuses with exactly this: its JSON body "{}".
    if (answer->status == 403) {
        const bool pelimorsRefusal =
            answer->body == "{}" && answer->header("content-type") == std::string_view("application/json");
        return pelimorsRefusal ? CheckVerdict::rejected : CheckVerdict::notPelimor;
    }
    // The listener judges the token before the path, and "/check" names no agent: a good token
    // gets 404, with the proof that the token's holder answered.
    const std::optional<std::string_view> proof = answer->header("x-pelimor-proof");
    if (answer->status != 404 || !token || !proof || nonce.empty()) {
        return CheckVerdict::notPelimor;
    }
    std::string expected;
    try {
        expected = HookToken::checkProof(*token, nonce);
    } catch (const std::exception &) {
        return CheckVerdict::unverifiable;
    }
    return *proof == expected ? CheckVerdict::accepted : CheckVerdict::notPelimor;
}

std::string HookTool::checkMessage(CheckVerdict verdict, std::uint16_t port) {
    const std::string onPort = " on port " + std::to_string(port);
    switch (verdict) {
    case CheckVerdict::notListening:
        return "Pelimor isn't running, or isn't listening" + onPort;
    case CheckVerdict::accepted:
        return "Pelimor accepts this bridge's token" + onPort;
    case CheckVerdict::rejected:
        return "Pelimor is running" + onPort + " but rejects this bridge's token";
    case CheckVerdict::notPelimor:
        return "something that is not Pelimor is answering" + onPort;
    case CheckVerdict::unverifiable:
        return "Something answers" + onPort +
               ", but this bridge can't verify that it is Pelimor: the system's crypto library could not be "
               "loaded";
    }
    return {};
}

std::string HookTool::foreignListenerMessage(std::optional<uid_t> owner, std::uint16_t port) {
    const std::string portName = "port " + std::to_string(port);
    if (!owner) {
        return "Can't tell which user is listening on Pelimor's " + portName +
               ", so this bridge sends it nothing";
    }
    const std::string user = platform::userName(*owner).value_or("uid " + std::to_string(*owner));
    return "Another user (" + user + ") is listening on Pelimor's " + portName +
           ", so this bridge sends it nothing";
}

std::string HookTool::invalidPortMessage(std::string_view problem) {
    return std::string(problem) + ", so this bridge can't reach Pelimor";
}

void HookTool::run(const std::vector<std::string> &arguments) noexcept {
    try {
        // A few reads of the nearest ancestors: the hook runner's shell and the agent above it.
        const platform::ProcProcessTable processes;
        const Caller caller =
            HookTool::caller(arguments, processes, ::getppid(), platform::ownPidNamespace());
        const AgentKind agent = caller.agent;

        std::string input;
        if (!platform::isTerminal(STDIN_FILENO)) {
            // Input that does not end in time is dropped whole: a cut-off payload is no payload.
            input = platform::readToEnd(STDIN_FILENO, milliseconds(inputWait)).value_or(std::string());
        }
        const std::optional<std::string> body = payload(arguments, agent, std::move(input));
        if (!body) {
            return;
        }

        // A variable that names no port leaves nowhere to send to; "--check" says why.
        const std::optional<std::uint16_t> port = Pelimor::hookPort();
        if (!port) {
            return;
        }
        const std::string request =
            hookRequest(agent, HookToken::read(HookToken::ownURL()), *body, *port, caller.process);
        const platform::KernelSocketOwners owners;
        ListenerCheck listenerCheck{owners, ::geteuid()};
        // The answer is never looked at: the exchange only waits until it has arrived.
        (void)platform::exchangeHTTP(Pelimor::hookHost, *port, request,
                                     {milliseconds(requestTimeout), milliseconds(requestWait)},
                                     std::ref(listenerCheck));
    } catch (...) {
        // Nothing may disturb the agent that started us.
    }
}

HookTool::CheckOutcome HookTool::check() {
    const std::filesystem::path tokenURL = HookToken::ownURL();
    const std::optional<std::string> token = HookToken::read(tokenURL);
    const std::string tokenLine = tokenFileLine(tokenURL, token.has_value()) + "\n";
    const std::optional<std::uint16_t> port = Pelimor::hookPort();
    if (!port) {
        return {tokenLine + invalidPortMessage(Pelimor::hookPortProblem().value_or("")) + "\n", false};
    }
    // A fresh nonce for every check, so that no answer recorded earlier can be played back.
    const std::optional<std::string> nonce = platform::secureRandomHex(32);
    if (!nonce) {
        return {tokenLine + "This bridge can't check Pelimor: the system gave no random bytes\n", false};
    }
    const platform::KernelSocketOwners owners;
    ListenerCheck listenerCheck{owners, ::geteuid()};
    const std::optional<platform::HTTPAnswer> answer = platform::exchangeHTTPAnswer(
        Pelimor::hookHost, *port, checkRequest(token, *port, *nonce),
        {milliseconds(checkTimeout), milliseconds(checkWait)}, std::ref(listenerCheck));
    if (listenerCheck.refused) {
        return {tokenLine + foreignListenerMessage(listenerCheck.owner, *port) + "\n", false};
    }
    const CheckVerdict verdict = checkVerdict(answer, token, *nonce);
    return {tokenLine + checkMessage(verdict, *port) + "\n", verdict == CheckVerdict::accepted};
}

} // namespace pelimor
