/*
 * Turns the body of one hook request into a HookSignal, or into nothing when the event is unknown,
 * too deep, unnamed or oversized. `parse` first bounds the body's bracket depth and hands the
 * members read by `HookPayloadReader::interpreterMembers` to `parsePayload`. `parsePayload`
 * derives the session, maps the normalised event name through the `events` table (notifications,
 * turn ends and error ends also consult the payload), then fills in the message, an activity
 * phrase and, on turn ends, the background tasks. A usage-limit signal gets its message from every
 * text of the whole body, which is parsed a second time for it. All shared state is constant
 * tables and one static empty object.
 */
#include "PelimorCore/HookSignal.h"

#include "PelimorCore/HookPayloadReader.h"
#include "PelimorCore/util/RawValue.h"
#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace pelimor {
namespace {

using Json = nlohmann::json;
using Kind = HookSignal::Kind;

// Each Kind paired with its text, read in both directions by `rawValue` and
// `hookSignalKindFromRawValue`.
constexpr std::pair<Kind, std::string_view> kindRawValues[] = {
    {Kind::sessionStarted, "sessionStarted"},
    {Kind::promptSubmitted, "promptSubmitted"},
    {Kind::activity, "activity"},
    {Kind::needsInput, "needsInput"},
    {Kind::quotaLimited, "quotaLimited"},
    {Kind::quotaResumed, "quotaResumed"},
    {Kind::quotaWontResume, "quotaWontResume"},
    {Kind::turnStopped, "turnStopped"},
    {Kind::sessionEnded, "sessionEnded"},
};

// What an event name stands for once normalised; notifications and turn ends need the payload too.
enum class EventClass { plain, notification, turnEnd, errorEnd };

struct EventEntry {
    std::string_view name;
    EventClass eventClass;
    // Read by `kindFor` only for plain entries; the other classes decide the kind from the
    // payload.
    Kind kind; // for plain events
};

// Names are stored in normalised form, lowercased with '_' and '-' removed, so "PreToolUse",
// "pre_tool_use" and "pre-tool-use" all match "pretooluse". The lookup is linear and takes the
// first match.
constexpr EventEntry events[] = {
    {"sessionstart", EventClass::plain, Kind::sessionStarted},
    {"setup", EventClass::plain, Kind::sessionStarted},
    {"userpromptsubmit", EventClass::plain, Kind::promptSubmitted},
    {"userpromptsubmitted", EventClass::plain, Kind::promptSubmitted},
    {"beforesubmitprompt", EventClass::plain, Kind::promptSubmitted},
    {"beforeagent", EventClass::plain, Kind::promptSubmitted},
    {"preinvocation", EventClass::plain, Kind::promptSubmitted},
    {"pretooluse", EventClass::plain, Kind::activity},
    {"posttooluse", EventClass::plain, Kind::activity},
    {"posttoolusefailure", EventClass::plain, Kind::activity},
    {"posttoolbatch", EventClass::plain, Kind::activity},
    {"beforetool", EventClass::plain, Kind::activity},
    {"aftertool", EventClass::plain, Kind::activity},
    {"beforemodel", EventClass::plain, Kind::activity},
    {"aftermodel", EventClass::plain, Kind::activity},
    {"beforetoolselection", EventClass::plain, Kind::activity},
    {"subagentstart", EventClass::plain, Kind::activity},
    {"subagentstop", EventClass::plain, Kind::activity},
    {"precompact", EventClass::plain, Kind::activity},
    {"postcompact", EventClass::plain, Kind::activity},
    {"precompress", EventClass::plain, Kind::activity},
    {"afteragentresponse", EventClass::plain, Kind::activity},
    {"afteragentthought", EventClass::plain, Kind::activity},
    {"beforeshellexecution", EventClass::plain, Kind::activity},
    {"aftershellexecution", EventClass::plain, Kind::activity},
    {"afterfileedit", EventClass::plain, Kind::activity},
    {"taskcreated", EventClass::plain, Kind::activity},
    {"taskcompleted", EventClass::plain, Kind::activity},
    {"postinvocation", EventClass::plain, Kind::activity},
    {"permissionrequest", EventClass::plain, Kind::needsInput},
    {"notification", EventClass::notification, Kind::needsInput},
    {"stop", EventClass::turnEnd, Kind::turnStopped},
    {"agentstop", EventClass::turnEnd, Kind::turnStopped},
    {"afteragent", EventClass::turnEnd, Kind::turnStopped},
    {"agentturncomplete", EventClass::turnEnd, Kind::turnStopped},
    {"interrupt", EventClass::turnEnd, Kind::turnStopped},
    {"stopfailure", EventClass::errorEnd, Kind::turnStopped},
    {"erroroccurred", EventClass::errorEnd, Kind::turnStopped},
    {"sessionend", EventClass::plain, Kind::sessionEnded},
};

// Matched exactly against the lowercased type. The empty entry catches a notification whose type
// keys are all absent or empty, treating it as needing input; any other unlisted type yields no
// kind, and the event is dropped.
constexpr std::pair<std::string_view, Kind> notificationTypes[] = {
    {"permission_prompt", Kind::needsInput},
    {"agent_needs_input", Kind::needsInput},
    {"elicitation_dialog", Kind::needsInput},
    {"elicitation_url_dialog", Kind::needsInput},
    {"toolpermission", Kind::needsInput},
    {"idle_prompt", Kind::turnStopped},
    {"agent_completed", Kind::turnStopped},
    {"quota_auto_resume_fired", Kind::quotaResumed},
    {"quota_auto_resume_disabled", Kind::quotaWontResume},
    {"quota_auto_resume_stale", Kind::needsInput},
    {"", Kind::needsInput},
};

// Agents report finished tasks in their list too; these statuses mean the task no longer runs.
constexpr std::string_view finishedStatuses[] = {"completed", "complete", "done",      "failed",   "error",
                                                 "killed",    "stopped",  "cancelled", "canceled", "idle"};

// Keys that route the event rather than describe it; a usage-limit message searched for its reset
// time would only pick up noise from them.
constexpr std::string_view routingKeys[] = {"session_id", "cwd", "transcript_path", "hook_event_name",
                                            "scratchpad_dir"};

// Static, so the lookups below can return a reference even when nothing was found; it lives until
// the program ends.
const Json &emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// The member `key` of an object, or null when it is absent or `object` is no object.
const Json *member(const Json &object, std::string_view key) {
    // Any value may be passed in; a non-object simply has no members.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// Gives the empty object rather than null, so a lookup on the result needs no check.
const Json &objectMember(const Json &object, std::string_view key) {
    const Json *value = member(object, key);
    return value && value->is_object() ? *value : emptyObject();
}

// Example: "Post-Tool_Use" becomes "posttooluse".
std::string normalisedEvent(std::string_view event) {
    std::string name = asciiLowercased(event);
    std::erase_if(name, [](char c) { return c == '_' || c == '-'; });
    return name;
}

// `substr` clamps to the text's length, so a text shorter than the prefix just compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Exact, case-sensitive comparison; callers lowercase the name first.
template <std::size_t N> bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A recoverable error is only activity. Otherwise the error's type texts and its nested name or
// message are joined and searched. Example: {"error":{"message":"Quota exceeded"}} skips the
// object-valued top-level "error", takes "Quota exceeded" from the nested message, and finds
// "quota", giving quotaLimited.
Kind errorEndKind(const Json &payload) {
    if (const Json *recoverable = member(payload, "recoverable");
        recoverable && recoverable->is_boolean() && recoverable->get<bool>()) {
        return Kind::activity;
    }
    std::string joined;
    const auto append = [&](const std::optional<std::string> &text) {
        if (text) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += *text;
        }
    };
    append(HookSignal::firstString(payload, {"error_type", "errorType", "error"}));
    append(HookSignal::firstString(objectMember(payload, "error"), {"name", "message"}));
    const std::string lower = asciiLowercased(joined);
    if (lower.find("rate_limit") != std::string::npos || lower.find("quota") != std::string::npos) {
        return Kind::quotaLimited;
    }
    return Kind::turnStopped;
}

// The input object a tool was called with, wherever this agent puts it; arguments sent as JSON text
// are decoded into `decoded`, which must outlive the result. Nothing is copied: copying a JSON value
// recurses once per nesting level, and a hostile body nested a million levels deep would exhaust
// the stack.
const Json &toolInput(const Json &payload, const Json &toolCall, Json &decoded) {
    // Tried in order: tool_input, toolInput, toolCall.args, then toolArgs; the first object found
    // wins.
    if (const Json *input = member(payload, "tool_input"); input && input->is_object()) {
        return *input;
    }
    if (const Json *input = member(payload, "toolInput"); input && input->is_object()) {
        return *input;
    }
    if (const Json *args = member(toolCall, "args"); args && args->is_object()) {
        return *args;
    }
    if (const Json *args = member(payload, "toolArgs")) {
        // One agent sends the arguments as JSON text inside the JSON.
        if (args->is_string()) {
            const std::string &text = args->get_ref<const std::string &>();
            // Text nested too deep is never parsed, so `decoded` stays null and the object check
            // below fails.
            if (HookSignal::withinNesting(text)) {
                // With exceptions off, malformed text yields a discarded value, which is not an
                // object.
                decoded = Json::parse(text, nullptr, false);
            }
            if (decoded.is_object()) {
                return decoded;
            }
        }
        // A toolArgs that is neither an object nor text holding an object falls through to the
        // empty object.
        if (args->is_object()) {
            return *args;
        }
    }
    return emptyObject();
}

// The name comes from tool_name or toolName, else toolCall.name. The command is taken from the
// input's command or cmd, else the payload's own command. Without a name, only a command can
// produce a phrase.
std::optional<std::string> toolPhrase(const Json &payload) {
    const Json &toolCall = objectMember(payload, "toolCall");
    const std::string name = HookSignal::firstString(payload, {"tool_name", "toolName"})
                                 .value_or(HookSignal::firstString(toolCall, {"name"}).value_or(""));
    Json decoded;
    const Json &input = toolInput(payload, toolCall, decoded);

    auto command = HookSignal::firstString(input, {"command", "cmd"});
    if (!command) {
        command = HookSignal::firstString(payload, {"command"});
    }
    const auto running = [&]() -> std::optional<std::string> {
        if (!command) {
            return std::nullopt;
        }
        // Only the first non-empty line is shown, cut down by `shortened` to 48.
        return "Running " + shortened(HookSignal::firstLine(*command), 48);
    };
    if (name.empty()) {
        return running();
    }

    const auto file = HookSignal::firstString(input, {"file_path", "path", "notebook_path"});
    const auto pattern = HookSignal::firstString(input, {"pattern", "query"});
    const auto url = HookSignal::firstString(input, {"url"});

    // Compared against the lowercased name; any name outside these lists gives "Using " plus the
    // name in its original case.
    static constexpr std::string_view shellTools[] = {
        "bash", "shell", "run_shell_command", "run_command", "powershell", "exec_command", "local_shell"};
    static constexpr std::string_view editTools[] = {"edit",         "multiedit", "write",
                                                     "notebookedit", "replace",   "write_file",
                                                     "apply_patch",  "edit_file", "create"};
    static constexpr std::string_view readTools[] = {"read", "read_file", "read_many_files", "view"};
    static constexpr std::string_view searchTools[] = {"grep", "glob", "search_file_content",
                                                       "codebase_search"};
    static constexpr std::string_view webTools[] = {"webfetch", "web_fetch", "websearch",
                                                    "google_web_search"};
    static constexpr std::string_view subagentTools[] = {"task", "agent"};

    const std::string lower = asciiLowercased(name);
    if (isOneOf(lower, shellTools)) {
        // A shell tool called with no command still gets a phrase.
        return running().value_or("Running a command");
    }
    if (isOneOf(lower, editTools)) {
        return file ? "Editing " + lastPathComponent(*file) : "Editing files";
    }
    if (isOneOf(lower, readTools)) {
        return file ? "Reading " + lastPathComponent(*file) : "Reading files";
    }
    if (isOneOf(lower, searchTools)) {
        return pattern ? "Searching for " + shortened(*pattern, 32) : "Searching the code";
    }
    if (isOneOf(lower, webTools)) {
        return url ? "Fetching " + shortened(*url, 40) : "Searching the web";
    }
    if (isOneOf(lower, subagentTools)) {
        return "Running a subagent";
    }
    return "Using " + name;
}

} // namespace

std::string_view rawValue(HookSignal::Kind kind) {
    return rawValueIn(kindRawValues, kind);
}

std::optional<HookSignal::Kind> hookSignalKindFromRawValue(std::string_view raw) {
    return fromRawValueIn(kindRawValues, raw);
}

namespace {

// An over-long text is dropped entirely rather than cut, so that field of the signal is left
// empty.
std::optional<std::string> withinLongestField(std::optional<std::string> text) {
    if (text && text->size() > HookSignal::longestField) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// Counts the bracket depth outside JSON strings, skipping a character escaped inside one, and
// stops at the first bracket that goes past `deepestNesting`. It does not check the JSON itself:
// closers at depth zero are ignored, and malformed text may pass. Were the limit 2, "[[1]]" would
// pass and "[[[1]]]" would fail at its third '['; brackets inside a string such as "[[[" never
// count.
bool HookSignal::withinNesting(std::string_view json) {
    std::size_t depth = 0;
    bool inText = false;
    bool escaped = false;
    for (const char c : json) {
        if (inText) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inText = false;
            }
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepestNesting) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<HookSignal> HookSignal::parse(AgentKind agent, std::string_view json, Date now) {
    // Refused before it is read: building and freeing a value a million levels deep, as a megabyte
    // of brackets can be, takes the listener's thread over a second, and every other agent's event
    // waits behind it.
    if (!withinNesting(json)) {
        return std::nullopt;
    }
    // Read once where it lies, building only what the interpreter looks at: a body may carry a
    // tool's whole output, of which a few short texts are read. A body that is not an object (not
    // JSON, a list, a bare value, nothing) still names an event for Aider, whose every unknown event
    // ends the turn.
    std::optional<HookSignal> signal = parsePayload(agent, HookPayloadReader::interpreterMembers(json), now);
    // Only here is the body fully parsed. The nesting check above bounds its depth, and the
    // message set by `parsePayload` is overwritten.
    if (signal && signal->kind == Kind::quotaLimited) {
        // The reset time may sit in any text of the payload, so here every text is needed.
        Json payload = Json::parse(json.begin(), json.end(), nullptr, false);
        // A body that is not an object gives the empty object, whose text is none.
        signal->message = allText(payload.is_object() ? payload : Json::object());
    }
    return signal;
}

// The session identifier comes first from the id keys, then from "cwd:" plus the working folder,
// then "default". Example: no id and a cwd of "/w" gives "cwd:/w". The length check, the kind
// lookup and the check on "default" each return none, in that order.
std::optional<HookSignal> HookSignal::parsePayload(AgentKind agent, const Json &payloadValue, Date now) {
    const Json &payload = payloadValue.is_object() ? payloadValue : emptyObject();

    const std::string eventName =
        firstString(payload, {"hook_event_name", "hookEventName", "event", "type"}).value_or("");
    std::string sessionID;
    if (auto id = firstString(payload, {"session_id", "sessionId", "thread-id", "thread_id",
                                        "conversation_id", "conversationId"})) {
        sessionID = std::move(*id);
    } else if (auto folder = firstString(payload, {"cwd"})) {
        sessionID = "cwd:" + *folder;
    } else {
        sessionID = "default";
    }

    // No real identifier or path is longer than the system's longest path; a longer one would only
    // cost memory in the session that keeps it.
    if (sessionID.size() > longestField) {
        return std::nullopt;
    }
    // An unknown event yields none for every agent except aider (see `kindFor`).
    const auto kind = kindFor(agent, eventName, payload);
    if (!kind) {
        return std::nullopt;
    }
    // Events that name no session would all pile onto one shared session; only Aider, which never
    // names its sessions, is allowed that.
    if (sessionID == "default" && agent != AgentKind::aider) {
        return std::nullopt;
    }

    HookSignal signal{
        .agent = agent,
        .sessionID = std::move(sessionID),
        .kind = *kind,
        .eventName = eventName,
        .cwd = withinLongestField(firstString(payload, {"cwd", "workspace_roots", "workspacePaths"})),
        .transcriptPath = withinLongestField(firstString(payload, {"transcript_path", "transcriptPath"})),
        .message = std::nullopt,
        .activity = std::nullopt,
        .backgroundTasks = std::nullopt,
        .receivedAt = now,
    };
    // When reached through `parse`, this message is replaced by the text of the whole body.
    if (*kind == Kind::quotaLimited) {
        // The reset time may sit in any of the payload's texts, so the tracker searches all of them.
        signal.message = allText(payload);
        signal.activity = activityFor(Kind::quotaLimited, payload);
    } else {
        signal.message =
            firstString(payload, {"message", "last_assistant_message", "last-assistant-message"});
        signal.activity = activityFor(*kind, payload);
        // Background tasks are reported only when a turn ends; every other kind leaves them none.
        if (*kind == Kind::turnStopped) {
            signal.backgroundTasks = reportedTasks(payload);
        }
    }
    return signal;
}

// Keys are tried in order; a key is skipped when it is absent, an empty string, or of another
// type. An array counts only when every element is a string, and then its first element is used if
// it is not empty. Example: {"cwd":["/a","/b"]} gives "/a", while {"cwd":[]} moves on to the next
// key.
std::optional<std::string> HookSignal::firstString(const Json &payload,
                                                   std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const Json *value = member(payload, key);
        if (!value) {
            continue;
        }
        if (value->is_string()) {
            const auto &text = value->get_ref<const std::string &>();
            if (!text.empty()) {
                return text;
            }
            continue;
        }
        if (value->is_array() && !value->empty() &&
            std::all_of(value->begin(), value->end(),
                        [](const Json &element) { return element.is_string(); })) {
            const auto &first = value->front().get_ref<const std::string &>();
            if (!first.empty()) {
                return first;
            }
        }
    }
    return std::nullopt;
}

// The event name is normalised before the lookup.
std::optional<HookSignal::Kind> HookSignal::kindFor(AgentKind agent, std::string_view event,
                                                    const Json &payload) {
    const std::string name = normalisedEvent(event);
    const auto entry = std::find_if(std::begin(events), std::end(events),
                                    [&](const EventEntry &e) { return e.name == name; });
    if (entry == std::end(events)) {
        // Aider has no hooks of its own: whatever its wrapper sends marks the end of a turn.
        if (agent == AgentKind::aider) {
            return Kind::turnStopped;
        }
        return std::nullopt;
    }
    switch (entry->eventClass) {
    case EventClass::plain:
        return entry->kind;
    case EventClass::notification:
        return notificationKind(payload);
    case EventClass::turnEnd: {
        // Some agents end a turn while sub-agents or queued work keep going.
        const Json *fullyIdle = member(payload, "fullyIdle");
        // Only an explicit false counts; an absent or non-boolean fullyIdle ends the turn.
        if (fullyIdle && fullyIdle->is_boolean() && !fullyIdle->get<bool>()) {
            return Kind::activity;
        }
        return Kind::turnStopped;
    }
    case EventClass::errorEnd:
        return errorEndKind(payload);
    }
    // Reached only if the class holds a value outside the enum.
    return std::nullopt;
}

// Example: "Permission_Prompt" is lowercased to "permission_prompt" and gives needsInput.
std::optional<HookSignal::Kind> HookSignal::notificationKind(const Json &payload) {
    const std::string type =
        asciiLowercased(firstString(payload, {"notification_type", "notificationType", "type"}).value_or(""));
    for (const auto &[name, kind] : notificationTypes) {
        if (name == type) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<std::string> HookSignal::activityFor(Kind kind, const Json &payload) {
    switch (kind) {
    case Kind::promptSubmitted:
        return "Working on your prompt";
    case Kind::activity: {
        // A finished tool call says nothing new; the phrase is set when the call begins.
        const std::string event =
            asciiLowercased(firstString(payload, {"hook_event_name", "hookEventName"}).value_or(""));
        // Reads only hook_event_name or hookEventName, lowercased but not normalised. An activity
        // named under "event" or "type" therefore gets no phrase.
        if (startsWith(event, "pre") || startsWith(event, "before")) {
            return toolPhrase(payload);
        }
        return std::nullopt;
    }
    case Kind::needsInput:
        if (auto message = firstString(payload, {"message"})) {
            // The notification's own message is shown, cut down by `shortened` to 80.
            return shortened(*message, 80);
        }
        return "Waiting for your input";
    case Kind::quotaLimited:
        return "Hit a usage limit";
    case Kind::quotaWontResume:
        return "Stopped at a usage limit";
    case Kind::turnStopped:
        return "Finished";
    case Kind::sessionStarted:
    case Kind::quotaResumed:
    case Kind::sessionEnded:
        return std::nullopt;
    }
    return std::nullopt;
}

// Routing keys are skipped. Non-empty strings are collected from top-level members and from one
// level inside nested objects; arrays and deeper values are ignored. Example:
// {"message":"Limit","error":{"detail":"retry later"}} gives "retry later · Limit", because
// "error" sorts before "message".
std::optional<std::string> HookSignal::allText(const Json &payload) {
    if (!payload.is_object()) {
        return std::nullopt;
    }
    // The views point into `payload`, and they are all copied into `joined` before it is returned.
    std::vector<std::string_view> texts;
    // The object's members are kept sorted by key, which is the order wanted here.
    for (const auto &[key, value] : payload.items()) {
        if (isOneOf(key, routingKeys)) {
            continue;
        }
        if (value.is_string()) {
            if (const auto &text = value.get_ref<const std::string &>(); !text.empty()) {
                texts.push_back(text);
            }
        } else if (value.is_object()) {
            for (const auto &[innerKey, inner] : value.items()) {
                if (inner.is_string() && !inner.get_ref<const std::string &>().empty()) {
                    texts.push_back(inner.get_ref<const std::string &>());
                }
            }
        }
    }
    if (texts.empty()) {
        return std::nullopt;
    }
    std::string joined;
    for (const auto text : texts) {
        if (!joined.empty()) {
            joined += " · ";
        }
        joined += text;
    }
    return joined;
}

// There is no list when the key is absent, is not an array, or holds any non-object element: one
// bad element drops the whole list. An empty array gives an empty list, which is distinct from
// none.
std::optional<std::vector<BackgroundTask>> HookSignal::reportedTasks(const Json &payload) {
    const Json *list = member(payload, "background_tasks");
    if (!list || !list->is_array() ||
        !std::all_of(list->begin(), list->end(), [](const Json &element) { return element.is_object(); })) {
        return std::nullopt;
    }
    std::vector<BackgroundTask> tasks;
    for (const Json &element : *list) {
        auto id = firstString(element, {"id"});
        if (!id) {
            continue;
        }
        // The status is lowercased, so "Completed" is skipped as well; a missing status keeps the
        // task.
        const std::string status = asciiLowercased(firstString(element, {"status"}).value_or(""));
        if (isOneOf(status, finishedStatuses)) {
            continue;
        }
        tasks.push_back(BackgroundTask{std::move(*id), std::nullopt,
                                       firstString(element, {"description", "name", "command"})});
    }
    return tasks;
}

// Returns the first non-empty line, skipping leading newlines. Example: "\n\nls -la\nx" gives "ls
// -la". When every line is empty, the loop ends and the whole text is returned; an empty text
// gives an empty string.
std::string HookSignal::firstLine(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            return std::string(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return std::string(text);
}

} // namespace pelimor
