#include "PelimorCore/CodexHookTrust.h"

#include "PelimorCore/EditableJson.h"
#include "platform/crypto/Sha256.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace pelimor {

using json = nlohmann::json;

namespace {

// The events Codex reads from its hooks file. A list under any other name is passed over whatever it
// holds; one under these names that Codex cannot read makes it drop the whole file.
constexpr std::array<std::string_view, 14> knownEvents = {
    "PreToolUse",   "PermissionRequest", "PostToolUse",      "PreCompact",      "PostCompact",
    "SessionStart", "SessionEnd",        "UserPromptSubmit", "SubagentStart",   "SubagentStop",
    "Stop",         "Interrupt",         "PreModelRequest",  "PostModelRequest"};

// Codex gives up on a file nested deeper than its JSON reader goes (128 levels); a hooks file never
// comes near this bound, which keeps well clear of that one.
constexpr int deepestNesting = 64;

// How Codex normalises an entry of one event before hashing it. These are the events whose rules
// were checked against the hashes Codex wrote; for any other there is no hash.
struct EventRule {
    std::string_view event;
    std::string_view label;
    /// The group's matcher is part of the identity; events that match nothing leave it out.
    bool keepsMatcher;
    /// Codex bounds the hooks that run as a session ends or a turn is interrupted to 1 to 3 s,
    /// 1 s when the entry names none; every other hook gets at least 1 s, 600 s when it names none.
    bool shortTimeout;
};

constexpr std::array<EventRule, 8> eventRules = {{
    {"SessionStart", "session_start", true, false},
    {"UserPromptSubmit", "user_prompt_submit", false, false},
    {"PreToolUse", "pre_tool_use", true, false},
    {"PostToolUse", "post_tool_use", true, false},
    {"PermissionRequest", "permission_request", true, false},
    {"Stop", "stop", false, false},
    {"Interrupt", "interrupt", false, true},
    {"SessionEnd", "session_end", true, true},
}};

int nesting(const json &value) {
    if (!value.is_structured()) {
        return 0;
    }
    int deepest = 0;
    for (const auto &element : value) {
        deepest = std::max(deepest, nesting(element));
        if (deepest > deepestNesting) {
            break;
        }
    }
    return deepest + 1;
}

const json *member(const json &object, std::string_view name) {
    const auto found = object.find(std::string(name));
    return found == object.end() ? nullptr : &*found;
}

// Codex takes a JSON null where it takes nothing at all.
bool absentOrText(const json *value) {
    return value == nullptr || value->is_null() || value->is_string();
}

// A whole number from 0 up, however the value holds it.
bool absentOrCount(const json *value) {
    return value == nullptr || value->is_null() || value->is_number_unsigned() ||
           (value->is_number_integer() && value->get<std::int64_t>() >= 0);
}

bool onlyMembers(const json &object, std::initializer_list<std::string_view> names) {
    return std::all_of(object.items().begin(), object.items().end(), [&](const auto &item) {
        return std::find(names.begin(), names.end(), item.key()) != names.end();
    });
}

// An entry as Codex's reader takes it; what it does not know it passes over.
bool readableHandler(const json &handler) {
    if (!handler.is_object()) {
        return false;
    }
    const json *type = member(handler, "type");
    if (type == nullptr || !type->is_string()) {
        return false;
    }
    if (*type == "prompt" || *type == "agent") {
        return true;
    }
    if (*type != "command") {
        return false;
    }
    const json *command = member(handler, "command");
    const json *async = member(handler, "async");
    return command != nullptr && command->is_string() && absentOrCount(member(handler, "timeout")) &&
           (async == nullptr || async->is_boolean()) && absentOrText(member(handler, "statusMessage"));
}

bool readableGroup(const json &group) {
    if (!group.is_object() || !absentOrText(member(group, "matcher"))) {
        return false;
    }
    const json *hooks = member(group, "hooks");
    return hooks == nullptr ||
           (hooks->is_array() && std::all_of(hooks->begin(), hooks->end(), readableHandler));
}

bool blank(const std::string &text) {
    return text.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// A matcher Codex takes without compiling it as a regular expression: every occurrence, or names
// separated by "|". Whether anything else compiles is Codex's regular-expression engine's to say.
bool plainMatcher(const std::string &matcher) {
    return matcher == "*" || std::all_of(matcher.begin(), matcher.end(), [](unsigned char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '|';
           });
}

// The file, read, is one Codex takes in whole.
bool readableShape(const json &file) {
    if (!file.is_object() || nesting(file) > deepestNesting) {
        return false;
    }
    const json *table = member(file, "hooks");
    if (table == nullptr) {
        return true;
    }
    if (!table->is_object()) {
        return false;
    }
    for (const std::string_view event : knownEvents) {
        const json *list = member(*table, event);
        if (list != nullptr &&
            (!list->is_array() || !std::all_of(list->begin(), list->end(), readableGroup))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<json> CodexHookTrust::readHooksFile(std::string_view text) {
    // Codex's JSON reader is strict: no byte-order mark, no key twice in an object it reads, no
    // unpaired surrogate. Pelimor's own reader refuses the first two; the library refuses the last.
    json file;
    try {
        EditableJson::parse(text);
        file = json::parse(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return readableShape(file) ? std::optional<json>(std::move(file)) : std::nullopt;
}

bool CodexHookTrust::readsHooksFile(std::string_view text, const json &file) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // The library's check refuses what its parser would (an unpaired surrogate) without building
    // anything; it passes over a byte-order mark, which Codex refuses.
    return !text.starts_with(byteOrderMark) && json::accept(text) && readableShape(file);
}

std::optional<std::string> CodexHookTrust::trustedHash(const std::string &event, const json &group,
                                                       std::size_t hook) {
    const auto rule = std::find_if(eventRules.begin(), eventRules.end(),
                                   [&](const EventRule &candidate) { return candidate.event == event; });
    if (rule == eventRules.end() || !readableGroup(group) || !onlyMembers(group, {"matcher", "hooks"})) {
        return std::nullopt;
    }
    const json *hooks = member(group, "hooks");
    if (hooks == nullptr || hook >= hooks->size()) {
        return std::nullopt;
    }
    const json &entry = (*hooks)[hook];
    if (entry.value("type", "") != "command" ||
        !onlyMembers(entry, {"type", "command", "timeout", "async", "statusMessage"})) {
        return std::nullopt;
    }
    const std::string command = entry.at("command").get<std::string>();
    if (blank(command)) {
        // Codex skips an entry with nothing to run, so it never runs, approved or not.
        return std::nullopt;
    }

    std::uint64_t timeout = rule->shortTimeout ? 1 : 600;
    if (const json *given = member(entry, "timeout"); given != nullptr && !given->is_null()) {
        timeout = given->get<std::uint64_t>();
    }
    timeout =
        rule->shortTimeout ? std::clamp<std::uint64_t>(timeout, 1, 3) : std::max<std::uint64_t>(timeout, 1);

    json handler = {
        {"type", "command"},
        {"command", command},
        {"timeout", timeout},
        {"async", entry.value("async", false)},
    };
    if (const json *status = member(entry, "statusMessage"); status != nullptr && status->is_string()) {
        handler["statusMessage"] = *status;
    }
    json identity = {{"event_name", rule->label}, {"hooks", json::array({handler})}};
    if (const json *matcher = member(group, "matcher");
        rule->keepsMatcher && matcher != nullptr && matcher->is_string()) {
        if (!plainMatcher(matcher->get<std::string>())) {
            return std::nullopt;
        }
        identity["matcher"] = *matcher;
    }

    // Compact, keys in byte order (the library keeps an object's keys sorted), strings escaped as
    // Codex's JSON writer escapes them: quotes, backslashes and control characters, nothing else.
    try {
        return "sha256:" + platform::sha256Hex(identity.dump());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace pelimor
