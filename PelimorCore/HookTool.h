#pragma once
// The hook tool's work, from its arguments to the one request it posts.
//
// An agent's hook runner starts the tool for every hook event and waits for it, so a run never
// fails its caller: it ends quietly whatever happens, within fixed deadlines, and does nothing
// that the event does not need (of the process table only the few ancestors up to the agent are
// read, never the whole table). Nothing is sent to a listener that
// belongs to another user: whoever holds the port first would otherwise receive every event with
// the token and the agent's tool inputs. Plain C++ and the C library only: the tool links the
// objects behind this without loading ICU, OpenSSL or D-Bus; the self-test alone loads OpenSSL's
// libcrypto, when it checks the listener's proof of the token.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/ProcessIdentity.h"
#include "PelimorCore/util/Date.h"
#include "platform/net/LoopbackHTTP.h"
#include "platform/proc/ProcessTable.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pelimor {

struct HookTool {
    /// How long standard input may take to reach its end.
    static constexpr TimeInterval inputWait = 2.5;
    /// Longest wait for any single step of the request, and for the whole request.
    static constexpr TimeInterval requestTimeout = 1.0;
    static constexpr TimeInterval requestWait = 1.5;
    /// The same two for the self-test.
    static constexpr TimeInterval checkTimeout = 2.0;
    static constexpr TimeInterval checkWait = 3.0;
    /// What Aider's hook posts without a payload of its own.
    static constexpr std::string_view defaultPayload = R"({"hook_event_name":"Notification"})";

    /// The agent to post for, from `arguments` (the command line after the program name): the
    /// first argument's raw value, `other` for an unknown one or none. For `claude` the calling
    /// process tree has the last word: `callerAgent` is asked, and another agent it finds wins.
    static AgentKind agent(const std::vector<std::string> &arguments,
                           const std::function<std::optional<AgentKind>()> &callerAgent);

    /// The agent of `ProcessIdentity::nearestAgent`.
    static std::optional<AgentKind> callerAgent(const platform::ProcessTable &processes,
                                                platform::ProcessID parent);

    /// Whom an event is for: the agent to post for and, when known, the agent process it serves.
    struct Caller {
        AgentKind agent;
        std::optional<ProcessIdentity> process;
        bool operator==(const Caller &) const = default;
    };
    /// `agent(arguments, …)` with the nearest recognised ancestor from `parent`, and that ancestor's
    /// process when it is the very agent posted for (an ancestor that is another agent tells
    /// nothing about this one), read in `pidNamespace`; no process without a namespace.
    static Caller caller(const std::vector<std::string> &arguments, const platform::ProcessTable &processes,
                         platform::ProcessID parent, std::optional<std::uint64_t> pidNamespace);

    /// The body to post, given what standard input held: `input`; else a last argument starting
    /// with "{" when there are at least two arguments; else the default payload for Aider; else
    /// none (nothing is sent). With at least two arguments whose second does not start with "{",
    /// a JSON object body without "hook_event_name" gets it, set to the second argument.
    static std::optional<std::string> payload(const std::vector<std::string> &arguments, AgentKind agent,
                                              std::string input);

    /// `body` with the member "hook_event_name" set to `eventName` added, serialised compactly
    /// with the members in their order; `body` unchanged when it is not a JSON object or already
    /// has that member.
    static std::string withEventName(std::string body, std::string_view eventName);

    /// The POST of `body` to the listener's path for `agent`, with the token header when there
    /// is a token and the agent process's header when it is known.
    static std::string hookRequest(AgentKind agent, const std::optional<std::string> &token,
                                   std::string_view body, std::uint16_t port,
                                   const std::optional<ProcessIdentity> &agentProcess = std::nullopt);
    /// The self-test's POST to "/check": the token header when there is a token, the fresh `nonce`
    /// that the answer must prove the token's holder saw, no body.
    static std::string checkRequest(const std::optional<std::string> &token, std::uint16_t port,
                                    std::string_view nonce);

    /// The self-test's first line (without line end).
    static std::string tokenFileLine(const std::filesystem::path &tokenURL, bool readable);

    /// What answered the self-test.
    enum class CheckVerdict {
        notListening, ///< nothing answered
        accepted,     ///< Pelimor, proving it holds this token
        rejected,     ///< Pelimor's refusal of the token (or of its absence)
        notPelimor,   ///< an answer Pelimor never gives, or a claim of acceptance without the proof
        unverifiable, ///< an answer with a proof that cannot be checked here (no crypto library)
    };
    /// The verdict on `answer` (none: no answer) to a check that sent `token` (none: no token) and
    /// `nonce`. Acceptance needs a token and the proof of it for this nonce: a 404 alone is what any
    /// web server says to a path it does not know.
    static CheckVerdict checkVerdict(const std::optional<platform::HTTPAnswer> &answer,
                                     const std::optional<std::string> &token, std::string_view nonce);
    /// The self-test's verdict line for `port`.
    static std::string checkMessage(CheckVerdict verdict, std::uint16_t port);
    /// The self-test's verdict when the listener on `port` is not this user's: `owner` is the user
    /// holding it, named from the password database (its number when it has no name), or none when
    /// the socket table does not tell.
    static std::string foreignListenerMessage(std::optional<uid_t> owner, std::uint16_t port);
    /// The self-test's verdict when "PELIMOR_HOOK_PORT" names no port: `problem` says what is wrong.
    static std::string invalidPortMessage(std::string_view problem);

    /// One hook event: `arguments` is the command line after the program name. Reads standard
    /// input, the token file and the few ancestors up to the agent; posts at most one request, only
    /// to a listener of this process's own user, and waits a bounded time for its answer, which it
    /// ignores. Never throws; prints nothing.
    static void run(const std::vector<std::string> &arguments) noexcept;

    /// What the self-test found.
    struct CheckOutcome {
        /// Its two lines, each ending in a line feed.
        std::string lines;
        /// The running application took this user's token: the one outcome a script may take for
        /// success, so the one that ends the tool with status 0.
        bool accepted = false;
        bool operator==(const CheckOutcome &) const = default;
    };
    /// The self-test: reads the token, asks the listener on the hook port whether it takes it.
    static CheckOutcome check();
};

} // namespace pelimor
