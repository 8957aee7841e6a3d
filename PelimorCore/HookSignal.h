#pragma once
// One agent hook event, interpreted: which session it concerns, what happened, and the texts the
// session list shows. The agents name the same things differently (snake case, camel case, lists of
// folders), so every value is looked up under several keys in a fixed order, and event names are
// compared lower-cased with "_" and "-" removed. Nothing here throws or reads the clock.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/BackgroundTask.h"
#include "PelimorCore/util/Date.h"

#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

struct HookSignal {
    enum class Kind {
        sessionStarted,  ///< a session began or was resumed
        promptSubmitted, ///< the user submitted a prompt: a turn begins
        activity,        ///< the agent is at work
        needsInput,      ///< the agent waits for the user
        quotaLimited,    ///< the agent hit a usage limit
        quotaResumed,    ///< work resumed by itself after a usage limit
        quotaWontResume, ///< the agent will not resume by itself after a usage limit
        turnStopped,     ///< the agent ended its turn
        sessionEnded,    ///< the session ended
    };

    AgentKind agent;
    /// The agent's session identifier, or "cwd:" and the folder, or "default".
    std::string sessionID;
    Kind kind;
    /// As the payload gave it, unnormalised; empty when the payload names none.
    std::string eventName;
    std::optional<std::string> cwd;
    std::optional<std::string> transcriptPath;
    /// For a usage limit, every text of the payload (the reset time is searched in it).
    std::optional<std::string> message;
    std::optional<std::string> activity;
    /// Present only on a turn end that carries the agent's own task list (which may be empty).
    std::optional<std::vector<BackgroundTask>> backgroundTasks;
    Date receivedAt;

    bool operator==(const HookSignal &) const = default;

    /// Longest session identifier, working folder or transcript path taken from a payload, in bytes
    /// (the system's longest path): an event with a longer identifier is ignored, a longer path is
    /// left out.
    static constexpr std::size_t longestField = 4096;

    /// A request body to a signal. A body that is not a JSON object counts as an empty payload; one
    /// nested deeper than `deepestNesting` gives none.
    static std::optional<HookSignal> parse(AgentKind agent, std::string_view json, Date now);
    /// Deepest nesting of lists and objects that a body (or a tool's arguments sent as JSON text)
    /// may have: far beyond what any agent writes, and cheap to build.
    static constexpr std::size_t deepestNesting = 64;
    /// Whether `json` nests lists and objects no deeper than `deepestNesting`, told in one pass over
    /// its bytes without building anything. A deeper body gives no signal.
    static bool withinNesting(std::string_view json);
    /// A decoded payload to a signal; a value that is not an object counts as an empty payload.
    static std::optional<HookSignal> parsePayload(AgentKind agent, const nlohmann::json &payload, Date now);

    /// The first key whose value is a non-empty text, or a list of texts whose first is non-empty.
    /// Numbers and Booleans are never turned into text.
    static std::optional<std::string> firstString(const nlohmann::json &payload,
                                                  std::initializer_list<std::string_view> keys);
    /// The kind of an event name; none when the event gives no signal.
    static std::optional<Kind> kindFor(AgentKind agent, std::string_view event,
                                       const nlohmann::json &payload);
    /// The kind of a "Notification" by its notification type; none for an unlisted type.
    static std::optional<Kind> notificationKind(const nlohmann::json &payload);
    /// The short phrase for the session's activity line, or none.
    static std::optional<std::string> activityFor(Kind kind, const nlohmann::json &payload);
    /// Every text of the payload in key order joined with " · ", without the routing keys; none when
    /// there is no text.
    static std::optional<std::string> allText(const nlohmann::json &payload);
    /// The still-running tasks of the payload's "background_tasks"; none when that is not a list of
    /// objects (which differs from an empty report).
    static std::optional<std::vector<BackgroundTask>> reportedTasks(const nlohmann::json &payload);
    /// The first non-empty line (split at line feeds); a text without one comes back unchanged.
    static std::string firstLine(std::string_view text);
};

/// The case name, as the hook-event debug log writes it.
std::string_view rawValue(HookSignal::Kind kind);
std::optional<HookSignal::Kind> hookSignalKindFromRawValue(std::string_view raw);

} // namespace pelimor
