/*
 * Checks HookSignal::parse and its helpers, which turn the JSON text of a hook body from a coding
 * agent into an optional signal. The signal carries a kind, a session identifier, a working
 * folder, a short activity text and a few other fields. Most tests build a payload with
 * nlohmann::json, dump it to text through the local parse helper and compare fields. The first two
 * tests read recorded bodies from the fixtures folder instead. The remaining tests call
 * firstString, kindFor, allText, reportedTasks, withinNesting and firstLine directly, so each rule
 * is pinned down apart from whole events.
 */
#include "PelimorCore/HookSignal.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

using namespace pelimor;
using Kind = HookSignal::Kind;
using nlohmann::json;

namespace {

// A fixed instant handed to every parse as the receive time, so each signal's receivedAt can be
// checked with plain equality instead of against a running clock.
const Date now = Date::fromSince1970(1'765'704'127);

// Reads a recorded body from the hooks folder under the PELIMOR_FIXTURES path, in binary so no
// newline translation touches the bytes. A file that cannot be opened fails the check but still
// returns an empty string, which parse then treats like any body that is not an object.
std::string fixture(const std::string &name) {
    std::ifstream file(std::string(PELIMOR_FIXTURES) + "/hooks/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Serialises the payload to text first, so these tests go through the same text path as real
// bodies, always with the fixed time.
std::optional<HookSignal> parse(AgentKind agent, const json &payload) {
    return HookSignal::parse(agent, payload.dump(), now);
}

// Reduces a parse result to its kind. Nullopt here means the event gave no signal at all.
std::optional<Kind> kindOf(AgentKind agent, const json &payload) {
    const auto signal = parse(agent, payload);
    return signal ? std::optional(signal->kind) : std::nullopt;
}

// Parses as AgentKind::claude and keeps only the activity text. Nullopt covers both a missing
// signal and a signal without an activity.
std::optional<std::string> activityOf(const json &payload) {
    const auto signal = parse(AgentKind::claude, payload);
    return signal ? signal->activity : std::nullopt;
}

} // namespace

// Runs one recorded body per event shape of each agent kind through parse and compares every field
// that varies between them. A case with no Expected must give no signal at all.
TEST(HookSignal, RealPayloadsOfEveryAgent) {
    struct Expected {
        Kind kind;
        std::string sessionID;
        std::optional<std::string> cwd;
        std::optional<std::string> activity;
    };
    struct Case {
        const char *file;
        AgentKind agent;
        std::optional<Expected> expected;
    };
    // These must equal the session identifiers stored in the fixture bodies. The copilot cases use
    // their own short literals, and the aider cases fall back to "default".
    const std::string claudeID = "8f2c1d7e-4b6a-4c1e-9d3f-2a7b5e0c9f11";
    const std::string codexID = "0199a213-81c0-7800-8aa1-bbab2a035a53";
    const std::string geminiID = "b7e0f5a2-1c3d-4e6f-8a9b-0c1d2e3f4a5b";
    const std::string qwenID = "4c9d2b1a-7e8f-4a0b-9c1d-2e3f4a5b6c7d";
    const std::string droidID = "d1f0a9e8-c7b6-4a5d-9e3f-1a2b3c4d5e6f";
    const std::string cursorID = "c0ffee00-1234-4abc-8def-567890abcdef";
    const std::string antigravityID = "ag-31d4c5b6-a7e8-4f90-b1c2-d3e4f5a6b7c8";
    const std::string shop = "/home/ana/src/shop";
    // The aider bodies carry no session or folder, so they land in the shared "default" session
    // with no cwd, and even the empty aider body ends a turn. claude-no-session.json is the only
    // case expected to give nothing.
    const Case cases[] = {
        {"claude-pre-tool-use.json", AgentKind::claude,
         Expected{Kind::activity, claudeID, shop, "Running npm run build"}},
        {"claude-stop.json", AgentKind::claude, Expected{Kind::turnStopped, claudeID, shop, "Finished"}},
        {"claude-notification-idle.json", AgentKind::claude,
         Expected{Kind::turnStopped, claudeID, shop, "Finished"}},
        {"claude-notification-permission.json", AgentKind::claude,
         Expected{Kind::needsInput, claudeID, shop, "Claude needs your permission to use Bash"}},
        {"claude-stop-failure-rate-limit.json", AgentKind::claude,
         Expected{Kind::quotaLimited, claudeID, shop, "Hit a usage limit"}},
        {"claude-no-session.json", AgentKind::claude, std::nullopt},
        {"codex-user-prompt-submit.json", AgentKind::codex,
         Expected{Kind::promptSubmitted, codexID, "/home/ana/src/api", "Working on your prompt"}},
        {"codex-stop.json", AgentKind::codex,
         Expected{Kind::turnStopped, codexID, "/home/ana/src/api", "Finished"}},
        {"gemini-before-tool.json", AgentKind::gemini,
         Expected{Kind::activity, geminiID, "/home/ana/src/docs", "Reading index.md"}},
        {"gemini-after-agent.json", AgentKind::gemini,
         Expected{Kind::turnStopped, geminiID, "/home/ana/src/docs", "Finished"}},
        {"qwen-pre-tool-use.json", AgentKind::qwen,
         Expected{Kind::activity, qwenID, "/home/ana/src/cli", "Using grep_search"}},
        {"qwen-stop-background-tasks.json", AgentKind::qwen,
         Expected{Kind::turnStopped, qwenID, "/home/ana/src/cli", "Finished"}},
        {"droid-pre-tool-use.json", AgentKind::droid,
         Expected{Kind::activity, droidID, "/home/ana/src/site", "Using Execute"}},
        {"droid-session-end.json", AgentKind::droid,
         Expected{Kind::sessionEnded, droidID, "/home/ana/src/site", std::nullopt}},
        {"cursor-before-shell-execution.json", AgentKind::cursor,
         Expected{Kind::activity, cursorID, "/home/ana/src/app", "Running pnpm lint --fix"}},
        {"cursor-stop.json", AgentKind::cursor,
         Expected{Kind::turnStopped, cursorID, "/home/ana/src/app", "Finished"}},
        {"copilot-camel-pre-tool-use.json", AgentKind::copilot,
         Expected{Kind::activity, "copilot-5e6f7a8b", "/home/ana/src/bot", "Running go test ./..."}},
        {"copilot-camel-agent-stop.json", AgentKind::copilot,
         Expected{Kind::turnStopped, "copilot-5e6f7a8b", "/home/ana/src/bot", "Finished"}},
        {"copilot-snake-prompt.json", AgentKind::copilot,
         Expected{Kind::promptSubmitted, "copilot-9c0d1e2f", "/home/ana/src/bot", "Working on your prompt"}},
        {"copilot-snake-error.json", AgentKind::copilot,
         Expected{Kind::turnStopped, "copilot-9c0d1e2f", "/home/ana/src/bot", "Finished"}},
        {"antigravity-pre-invocation.json", AgentKind::antigravity,
         Expected{Kind::promptSubmitted, antigravityID, "/home/ana/src/game", "Working on your prompt"}},
        {"antigravity-pre-tool-use.json", AgentKind::antigravity,
         Expected{Kind::activity, antigravityID, "/home/ana/src/game", "Editing player.ts"}},
        {"aider-empty.json", AgentKind::aider,
         Expected{Kind::turnStopped, "default", std::nullopt, "Finished"}},
        {"aider-notification.json", AgentKind::aider,
         Expected{Kind::needsInput, "default", std::nullopt, "Waiting for your input"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto signal = HookSignal::parse(c.agent, fixture(c.file), now);
        // This must stop the test on a mismatch: if a signal came back where none was expected,
        // the checks below would dereference the empty c.expected.
        ASSERT_EQ(signal.has_value(), c.expected.has_value());
        if (!signal) {
            continue;
        }
        EXPECT_EQ(signal->agent, c.agent);
        // Kinds are compared through rawValue, so a mismatch is printed as a case name such as
        // "activity".
        EXPECT_EQ(rawValue(signal->kind), rawValue(c.expected->kind));
        EXPECT_EQ(signal->sessionID, c.expected->sessionID);
        EXPECT_EQ(signal->cwd, c.expected->cwd);
        EXPECT_EQ(signal->activity, c.expected->activity);
        // The time must be the one passed to parse, whatever the body contains.
        EXPECT_EQ(signal->receivedAt, now);
    }
}

// Covers fields the table above leaves out: the event name as sent, transcript paths, the turn-end
// message and reported background tasks.
TEST(HookSignal, FixtureDetails) {
    const auto claude = HookSignal::parse(AgentKind::claude, fixture("claude-pre-tool-use.json"), now);
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->eventName, "PreToolUse");
    EXPECT_EQ(claude->transcriptPath, "/home/ana/.claude/projects/-home-ana-src-shop/"
                                      "8f2c1d7e-4b6a-4c1e-9d3f-2a7b5e0c9f11.jsonl");
    // A tool-use event is not a turn end, so it carries no background report.
    EXPECT_EQ(claude->backgroundTasks, std::nullopt);

    const auto codex = HookSignal::parse(AgentKind::codex, fixture("codex-stop.json"), now);
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->message, "Added cursor pagination to /orders.\nTests pass.");
    EXPECT_EQ(codex->backgroundTasks, std::nullopt); // no list in the payload: no report

    const auto qwen = HookSignal::parse(AgentKind::qwen, fixture("qwen-stop-background-tasks.json"), now);
    ASSERT_TRUE(qwen);
    // Each reported task becomes its id, an empty second field and its label, in the order of the
    // list in the body.
    EXPECT_EQ(qwen->backgroundTasks, (std::vector<BackgroundTask>{
                                         {"shell-1", std::nullopt, "cargo watch -x test"},
                                         {"agent-7", std::nullopt, "Review the diff"},
                                     }));

    const auto antigravity =
        HookSignal::parse(AgentKind::antigravity, fixture("antigravity-pre-tool-use.json"), now);
    ASSERT_TRUE(antigravity);
    EXPECT_EQ(antigravity->transcriptPath, "/home/ana/.gemini/antigravity/brain/31d4c5b6/transcript.jsonl");

    // The usage-limit message is every text of the payload, so the reset time can be found in it.
    const auto limited =
        HookSignal::parse(AgentKind::claude, fixture("claude-stop-failure-rate-limit.json"), now);
    ASSERT_TRUE(limited);
    // The fixture's texts come out joined in key order with " · " between them, as
    // UsageLimitMessageJoinsEveryTextInKeyOrder traces key by key.
    EXPECT_EQ(limited->message, "5-hour limit reached ∙ resets 3pm · rate_limit_error");
}

// Empty, malformed, truncated, array, string, number and null bodies all count as an empty
// payload. The claude kind then has no session and gives nothing. Aider still reports a turn end
// in the "default" session with an empty event name.
TEST(HookSignal, BodiesThatAreNotObjectsAreEmptyPayloads) {
    for (const char *body : {"", "not json", "[1,2]", "\"Stop\"", "42", "{\"hook_event_name\":", "null"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(HookSignal::parse(AgentKind::claude, body, now), std::nullopt);
        const auto aider = HookSignal::parse(AgentKind::aider, body, now);
        ASSERT_TRUE(aider);
        EXPECT_EQ(aider->kind, Kind::turnStopped);
        EXPECT_EQ(aider->sessionID, "default");
        EXPECT_EQ(aider->eventName, "");
    }
}

TEST(HookSignal, SessionIdentifierFallsBackToTheFolderThenToDefault) {
    // With no session key, a folder gives the identifier "cwd:" followed by the folder, so events
    // from one folder share a session.
    const auto withFolder = parse(AgentKind::claude, {{"hook_event_name", "Stop"}, {"cwd", "/srv/a"}});
    ASSERT_TRUE(withFolder);
    EXPECT_EQ(withFolder->sessionID, "cwd:/srv/a");

    // Every agent but Aider is refused the shared "default" session, also when it sends it itself.
    for (const auto agent : allAgentKinds) {
        SCOPED_TRACE(std::string(rawValue(agent)));
        // With neither a session key nor a folder, only aider gets a signal. Every other kind is
        // dropped rather than merged into one shared session.
        const auto derived = parse(agent, {{"hook_event_name", "Stop"}});
        const auto sent = parse(agent, {{"hook_event_name", "Stop"}, {"session_id", "default"}});
        EXPECT_EQ(derived.has_value(), agent == AgentKind::aider);
        EXPECT_EQ(sent.has_value(), agent == AgentKind::aider);
    }

    // Wrong types count as absent; the lookup moves on to the next key.
    const auto typed = parse(AgentKind::codex, {{"hook_event_name", "Stop"},
                                                {"session_id", 42},
                                                {"sessionId", ""},
                                                {"thread-id", json::array({1, "x"})},
                                                {"thread_id", json::array({"t-1", "t-2"})}});
    ASSERT_TRUE(typed);
    // Traced: 42 is not a string, "" is empty and the first array starts with a number, so all
    // three are passed over. The last array gives its first element, "t-1", just as firstString
    // does.
    EXPECT_EQ(typed->sessionID, "t-1");
}

// Identifiers and paths no system has cost memory in every session that keeps them: an event with
// such an identifier is ignored, such a path is left out; the longest real ones still pass.
TEST(HookSignal, OverlongIdentifiersAndPathsAreNotTaken) {
    // Exactly longestField characters must still pass and one more must not, so the limit is
    // checked from both sides.
    const std::string longest(HookSignal::longestField, 'p');
    const std::string longer(HookSignal::longestField + 1, 'p');
    EXPECT_FALSE(parse(AgentKind::claude, {{"hook_event_name", "Stop"}, {"session_id", longer}}));
    // A session named after an overlong folder is refused as well, so this event has no session
    // and gives no signal.
    EXPECT_FALSE(parse(AgentKind::claude, {{"hook_event_name", "Stop"}, {"cwd", longer}}))
        << "nor as the folder a session is named after";
    const auto kept = parse(AgentKind::claude, {{"hook_event_name", "Stop"},
                                                {"session_id", longest},
                                                {"cwd", longest},
                                                {"transcript_path", longest}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->cwd, longest);
    EXPECT_EQ(kept->transcriptPath, longest);
    // With a short session id the event survives. The overlong optional fields become nullopt;
    // they are not cut short.
    const auto dropped = parse(
        AgentKind::claude,
        {{"hook_event_name", "Stop"}, {"session_id", "s"}, {"cwd", longer}, {"transcript_path", longer}});
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->cwd, std::nullopt);
    EXPECT_EQ(dropped->transcriptPath, std::nullopt);
}

// Pins down the key lookup used throughout: keys are tried in the order given, and the first
// usable value wins. Here an empty string, a number, a bool, ["a",1], ["","b"] and an empty array
// are all passed over, while ["first","second"] gives only "first".
TEST(HookSignal, FirstString) {
    const json payload = {{"empty", ""},
                          {"number", 7},
                          {"flag", true},
                          {"mixed", json::array({"a", 1})},
                          {"blankFirst", json::array({"", "b"})},
                          {"none", json::array()},
                          {"list", json::array({"first", "second"})},
                          {"text", "value"}};
    EXPECT_EQ(HookSignal::firstString(payload,
                                      {"missing", "empty", "number", "flag", "mixed", "blankFirst", "none"}),
              std::nullopt);
    // The number is skipped and the list yields its first element, not every element.
    EXPECT_EQ(HookSignal::firstString(payload, {"number", "list", "text"}), "first");
    // Order of the keys decides between two usable values, so swapping them changes the result.
    EXPECT_EQ(HookSignal::firstString(payload, {"text", "list"}), "value");
    // A payload that is not an object has no keys, even when the key spells an array index.
    EXPECT_EQ(HookSignal::firstString(json::array({"x"}), {"0"}), std::nullopt);
}

// The working folder may come from a list of folders, read with the same lookup. A list whose
// first entry is empty is passed over whole, so "/b" is never taken and the next key's "/c" wins.
TEST(HookSignal, WorkingFolderFromListsOfFolders) {
    const auto first = parse(AgentKind::cursor, {{"hook_event_name", "stop"},
                                                 {"conversation_id", "c"},
                                                 {"workspace_roots", json::array({"/a", "/b"})}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cwd, "/a");
    const auto skipped = parse(AgentKind::cursor, {{"hook_event_name", "stop"},
                                                   {"conversation_id", "c"},
                                                   {"workspace_roots", json::array({"", "/b"})},
                                                   {"workspacePaths", json::array({"/c"})}});
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->cwd, "/c");
}

TEST(HookSignal, EventNamesAreNormalised) {
    // Matching ignores case, underscores and hyphens, so snake, kebab, upper and camel spellings
    // of one event agree. BeforeTool is a second name for the same activity event.
    for (const char *event : {"pre_tool_use", "Pre-Tool-Use", "PRETOOLUSE", "preToolUse", "BeforeTool"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(HookSignal::kindFor(AgentKind::claude, event, json::object()), Kind::activity);
    }
    struct Case {
        const char *event;
        std::optional<Kind> kind;
    };
    // Names from several agents share one table, read here under the codex kind. SubagentStop maps
    // to activity, so it does not end the main turn. Unknown and empty names give nullopt, which
    // makes parse drop the event.
    const Case cases[] = {
        {"Setup", Kind::sessionStarted},     {"beforeSubmitPrompt", Kind::promptSubmitted},
        {"PostInvocation", Kind::activity},  {"PermissionRequest", Kind::needsInput},
        {"Interrupt", Kind::turnStopped},    {"agentTurnComplete", Kind::turnStopped},
        {"session_end", Kind::sessionEnded}, {"SubagentStop", Kind::activity},
        {"SomethingNew", std::nullopt},      {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(HookSignal::kindFor(AgentKind::codex, c.event, json::object()), c.kind);
    }
    // Aider's wrapper has no event table: whatever it sends ends the turn.
    EXPECT_EQ(HookSignal::kindFor(AgentKind::aider, "SomethingNew", json::object()), Kind::turnStopped);
    EXPECT_EQ(HookSignal::kindFor(AgentKind::aider, "", json::object()), Kind::turnStopped);
    // Aider keeps the meaning of names the table knows; only unknown or empty names default to a
    // turn end.
    EXPECT_EQ(HookSignal::kindFor(AgentKind::aider, "PreToolUse", json::object()), Kind::activity);
}

// The Notification subtype is read from notification_type or notificationType and matched ignoring
// case but keeping underscores. A missing or non-string subtype counts as a request for input. An
// unlisted subtype such as auth_success drops the event.
TEST(HookSignal, NotificationTypes) {
    struct Case {
        json payload;
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        {{{"notification_type", "idle_prompt"}}, Kind::turnStopped},
        {{{"notification_type", "Permission_Prompt"}}, Kind::needsInput},
        {{{"notificationType", "agent_completed"}}, Kind::turnStopped},
        {{{"notification_type", "elicitation_url_dialog"}}, Kind::needsInput},
        {{{"notification_type", "quota_auto_resume_fired"}}, Kind::quotaResumed},
        {{{"notification_type", "quota_auto_resume_disabled"}}, Kind::quotaWontResume},
        {{{"notification_type", "quota_auto_resume_stale"}}, Kind::needsInput},
        {{{"notification_type", "auth_success"}}, std::nullopt},
        {{{"notification_type", "idleprompt"}}, std::nullopt}, // underscores are kept here
        {json::object(), Kind::needsInput},
        {{{"notification_type", 3}}, Kind::needsInput},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.dump());
        json payload = c.payload;
        // Every case is sent as a Notification with a session, so only the subtype varies between
        // cases.
        payload["hook_event_name"] = "Notification";
        payload["session_id"] = "s";
        EXPECT_EQ(kindOf(AgentKind::claude, payload), c.kind);
    }
    // Naming the event only under "type" makes the type lookup read that same key.
    EXPECT_EQ(kindOf(AgentKind::claude, {{"type", "Notification"}, {"session_id", "s"}}), std::nullopt);
}

// Stop keeps work running only when fullyIdle is the boolean false; the string "false" or 0 still
// ends the turn. StopFailure becomes quotaLimited when an error text mentions a rate limit or
// quota in any case, unless recoverable is the boolean true. Other failures, and a bare
// StopFailure, just end the turn.
TEST(HookSignal, TurnEndsAndErrorEnds) {
    struct Case {
        json payload;
        Kind kind;
    };
    const Case cases[] = {
        {{{"hook_event_name", "Stop"}, {"fullyIdle", false}}, Kind::activity},
        {{{"hook_event_name", "Stop"}, {"fullyIdle", true}}, Kind::turnStopped},
        {{{"hook_event_name", "Stop"}}, Kind::turnStopped},
        {{{"hook_event_name", "Stop"}, {"fullyIdle", "false"}}, Kind::turnStopped},
        {{{"hook_event_name", "Stop"}, {"fullyIdle", 0}}, Kind::turnStopped},
        {{{"hook_event_name", "StopFailure"}, {"error", {{"message", "Request hit RATE_LIMIT"}}}},
         Kind::quotaLimited},
        {{{"hook_event_name", "StopFailure"}, {"error", {{"message", "rate_limit"}}}, {"recoverable", true}},
         Kind::activity},
        {{{"hook_event_name", "StopFailure"},
          {"error", {{"message", "rate_limit"}}},
          {"recoverable", "true"}},
         Kind::quotaLimited},
        {{{"hook_event_name", "StopFailure"},
          {"error_type", "overloaded"},
          {"error", {{"name", "APIError"}}}},
         Kind::turnStopped},
        {{{"hook_event_name", "StopFailure"}, {"errorType", "quota_exceeded"}}, Kind::quotaLimited},
        {{{"hook_event_name", "errorOccurred"}, {"error", "Monthly Quota used up"}}, Kind::quotaLimited},
        {{{"hook_event_name", "StopFailure"}}, Kind::turnStopped},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.dump());
        json payload = c.payload;
        payload["session_id"] = "s";
        EXPECT_EQ(kindOf(AgentKind::claude, payload), c.kind);
    }
}

// The message takes string values in the object's own key order. nlohmann::json's default object
// keeps keys sorted, so that order is alphabetical, not the order written here.
TEST(HookSignal, UsageLimitMessageJoinsEveryTextInKeyOrder) {
    const json payload = {
        {"hook_event_name", "StopFailure"},
        {"session_id", "s"},
        {"cwd", "/home/ana/in 5 minutes"},
        {"transcript_path", "/t"},
        {"scratchpad_dir", "/tmp/x"},
        {"zeta", "last"},
        {"alpha", "first"},
        {"empty", ""},
        {"count", 3},
        {"error_type", "rate_limit_error"},
        {"error",
         {{"message", "resets 4pm"},
          {"session_id", "kept"},
          {"nested", {{"deep", "ignored"}}},
          {"list", json::array({"ignored"})}}},
    };
    // Traced in sorted order: alpha gives "first", count and empty hold no text, and cwd,
    // hook_event_name, scratchpad_dir, session_id and transcript_path are left out at the top
    // level. So the folder named "in 5 minutes" never enters the message.
    const auto signal = parse(AgentKind::claude, payload);
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->kind, Kind::quotaLimited);
    // Inside error, list and nested are skipped while message and session_id give "resets 4pm" and
    // "kept". Then error_type, then zeta last.
    EXPECT_EQ(signal->message, "first · resets 4pm · kept · rate_limit_error · last");
    EXPECT_EQ(signal->activity, "Hit a usage limit");
    // With no usable text the result is nullopt, not an empty string.
    EXPECT_EQ(HookSignal::allText({{"session_id", "s"}, {"n", 1}}), std::nullopt);
}

TEST(HookSignal, ActivityTextsAndShortening) {
    // Activity texts are capped at 80 visible characters: an 81-character message keeps 79 and
    // adds the one-character ellipsis, which brings it back to 80.
    const std::string eighty(80, 'a');
    const std::string eightyOne = std::string(80, 'b') + "c";
    json needs = {{"hook_event_name", "PermissionRequest"}, {"session_id", "s"}};
    // A permission request without a message falls back to a fixed waiting text.
    EXPECT_EQ(activityOf(needs), "Waiting for your input");
    needs["message"] = eighty;
    EXPECT_EQ(activityOf(needs), eighty);
    needs["message"] = eightyOne;
    EXPECT_EQ(activityOf(needs), std::string(79, 'b') + "…");
    // Characters are what people see, not bytes: 81 flags shorten to 79 flags and the ellipsis.
    std::string flags;
    for (int i = 0; i < 81; ++i) {
        flags += "🇩🇪";
    }
    needs["message"] = flags;
    const auto shortenedFlags = activityOf(needs);
    ASSERT_TRUE(shortenedFlags);
    // Each flag is two regional-indicator code points of 4 UTF-8 bytes, so 8 bytes make one
    // visible character and 79 flags are 79 * 8 bytes.
    EXPECT_EQ(*shortenedFlags, flags.substr(0, 79 * 8) + "…");

    // Some kinds bring fixed texts and some none: a disabled auto-resume reads "Stopped at a usage
    // limit", while session starts and fired resumes carry no activity.
    EXPECT_EQ(activityOf({{"hook_event_name", "Notification"},
                          {"notification_type", "quota_auto_resume_disabled"},
                          {"session_id", "s"}}),
              "Stopped at a usage limit");
    EXPECT_EQ(activityOf({{"hook_event_name", "SessionStart"}, {"session_id", "s"}}), std::nullopt);
    EXPECT_EQ(activityOf({{"hook_event_name", "Notification"},
                          {"notification_type", "quota_auto_resume_fired"},
                          {"session_id", "s"}}),
              std::nullopt);
}

TEST(HookSignal, ToolPhrases) {
    // Each tool has its own cap on the quoted part, ellipsis included. A 60-character command
    // keeps 47 plus the ellipsis, a cap of 48. The 33-character pattern keeps 31, a cap of 32. The
    // 60-character URL keeps 39, a cap of 40.
    const std::string longPattern(33, 'p');
    const std::string longURL = "https://example.com/" + std::string(40, 'u');
    struct Case {
        json payload;
        std::optional<std::string> activity;
    };
    // Commands show only their first non-empty line, and an argument list shows only the program.
    // File tools show the last path component. Tools without their usual input get generic texts,
    // Bash with an empty input falls back to a top-level command, and an unlisted tool appears as
    // "Using" plus its name.
    const Case cases[] = {
        {{{"tool_name", "Bash"}, {"tool_input", {{"command", "\n\nmake\nmake install"}}}}, "Running make"},
        {{{"tool_name", "Bash"}, {"tool_input", {{"command", std::string(60, 'x')}}}},
         "Running " + std::string(47, 'x') + "…"},
        {{{"tool_name", "shell"}, {"tool_input", {{"cmd", json::array({"ls", "-la"})}}}}, "Running ls"},
        {{{"tool_name", "Bash"}, {"tool_input", json::object()}}, "Running a command"},
        {{{"tool_name", "Bash"}, {"tool_input", json::object()}, {"command", "top level"}},
         "Running top level"},
        {{{"tool_name", "MultiEdit"}, {"tool_input", {{"file_path", "/src/a/b.cpp"}}}}, "Editing b.cpp"},
        {{{"tool_name", "write_file"}, {"tool_input", json::object()}}, "Editing files"},
        {{{"tool_name", "view"}, {"toolInput", {{"notebook_path", "/n/book.ipynb"}}}}, "Reading book.ipynb"},
        {{{"tool_name", "Read"}}, "Reading files"},
        {{{"tool_name", "Grep"}, {"tool_input", {{"pattern", longPattern}}}},
         "Searching for " + std::string(31, 'p') + "…"},
        {{{"tool_name", "codebase_search"}, {"tool_input", {{"query", "auth flow"}}}},
         "Searching for auth flow"},
        {{{"tool_name", "Glob"}}, "Searching the code"},
        {{{"tool_name", "WebFetch"}, {"tool_input", {{"url", longURL}}}},
         longURL.substr(0, 39).insert(0, "Fetching ") + "…"},
        {{{"tool_name", "WebSearch"}, {"tool_input", {{"query", "x"}}}}, "Searching the web"},
        {{{"tool_name", "Task"}}, "Running a subagent"},
        {{{"tool_name", "mcp__github__Create_Issue"}}, "Using mcp__github__Create_Issue"},
        {{{"toolName", "bash"}, {"toolArgs", "{\"command\":\"go vet\"}"}}, "Running go vet"},
        {{{"toolName", "bash"}, {"toolArgs", "not json"}}, "Running a command"},
        {{{"toolName", "bash"}, {"toolArgs", {{"command", "as object"}}}}, "Running as object"},
        {{{"toolCall", {{"name", "read_file"}, {"args", {{"path", "/x/y.md"}}}}}}, "Reading y.md"},
        {{{"tool_name", "Read"}, {"toolCall", {{"name", "Bash"}}}}, "Reading files"},
        {{{"command", "pnpm lint\nnext"}}, "Running pnpm lint"},
        {json::object(), std::nullopt},
    };
    // Arguments may also come as toolArgs, either an object or JSON text that is parsed and
    // ignored when malformed, or inside a toolCall with name and args. tool_name wins over
    // toolCall when both are present.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.dump());
        json payload = c.payload;
        payload["hook_event_name"] = "PreToolUse";
        payload["session_id"] = "s";
        // Every case is sent as a PreToolUse event, and then again as PostToolUse.
        EXPECT_EQ(activityOf(payload), c.activity);
        // A finished call says nothing new.
        payload["hook_event_name"] = "PostToolUse";
        EXPECT_EQ(activityOf(payload), std::nullopt);
    }
    // The prefix is read from the event name as sent: "beforeShellExecution" qualifies.
    EXPECT_EQ(
        activityOf({{"hook_event_name", "beforeShellExecution"}, {"session_id", "s"}, {"command", "ls"}}),
        "Running ls");
    // Without a command, the shell-execution event has nothing to show and gives no activity.
    EXPECT_EQ(activityOf({{"hook_event_name", "beforeShellExecution"}, {"session_id", "s"}}), std::nullopt);
}

// Bodies nesting deeper than deepestNesting give no signal at all, for every agent kind. Nested
// argument text is checked on its own, so it cannot sink the whole event.
TEST(HookSignal, ABodyNestedDeeperThanAnyAgentWritesIsRefusedUnread) {
    const std::string event = R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Bash",)";
    // The payload and its tool input are two levels; what is inside them makes up the rest.
    const auto nestedInInput = [&](std::size_t levels) {
        // Builds an event whose tool_input holds levels nested empty arrays. With the payload
        // object and the tool_input object, the total depth is levels + 2.
        return event + R"("tool_input":{"command":"ls","x":)" + std::string(levels, '[') +
               std::string(levels, ']') + "}}";
    };
    // deepestNesting - 2 arrays bring the total to exactly deepestNesting, which still parses; one
    // more array is refused.
    const auto atTheLimit =
        HookSignal::parse(AgentKind::claude, nestedInInput(HookSignal::deepestNesting - 2), now);
    ASSERT_TRUE(atTheLimit);
    EXPECT_EQ(atTheLimit->activity, "Running ls");
    EXPECT_EQ(HookSignal::parse(AgentKind::claude, nestedInInput(HookSignal::deepestNesting - 1), now),
              std::nullopt);

    // As deep as the listener's largest body allows: refused, also for Aider, whose every other
    // body gives a signal.
    const std::size_t levels = (1048576 - 512) / 2;
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    // The same depth inside a real tool-use event is refused too.
    EXPECT_EQ(HookSignal::parse(AgentKind::claude, nestedInInput(levels - 10), now), std::nullopt);
    EXPECT_EQ(HookSignal::parse(AgentKind::aider, deep, now), std::nullopt);

    // Arguments sent as JSON text that nest too deep are passed over; the event itself stands.
    const auto args = HookSignal::parse(
        AgentKind::claude, event + R"("toolArgs":"{\"command\":\"ls\",\"x\":)" + deep + R"(}"})", now);
    ASSERT_TRUE(args);
    // The overdeep argument text is skipped, so the phrase falls back to the generic command text
    // instead of "Running ls".
    EXPECT_EQ(args->activity, "Running a command");
}

// Depth counts brackets and braces only outside string literals, and only opening ones raise it,
// so stray closers never make a body fail.
TEST(HookSignal, NestingIsCountedOutsideTextsOnly) {
    const std::string many(200, '[');
    // 64 nested arrays pass and 65 open braces fail, so the limit lies between them. In the third
    // case the string closes after the escaped backslash, leaving 1 brace plus 70 brackets, 71
    // levels. Text that is not JSON passes the depth check; rejecting it is parsing's job.
    const struct {
        std::string json;
        bool within;
    } cases[] = {
        {R"({"a":")" + many + R"("})", true},
        {R"({"a":"\")" + many + R"("})", true},              // an escaped quote does not end the text
        {R"({"a":"\\",)" + many.substr(0, 70) + "}", false}, // an escaped backslash does
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '{'), false},
        {"not json at all ]]]]", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(HookSignal::withinNesting(c.json), c.within);
    }
}

// A report exists only when background_tasks is an array. A missing key or a string gives nullopt,
// while an empty array is a report of no tasks, and the list of an empty object and a number also
// gives no report. Tasks without a string id, and tasks completed or cancelled in any case, are
// dropped. The label comes from name before command.
TEST(HookSignal, ReportedTasks) {
    struct Case {
        json payload;
        std::optional<std::vector<BackgroundTask>> tasks;
    };
    const Case cases[] = {
        {json::object(), std::nullopt},
        {{{"background_tasks", json::array()}}, std::vector<BackgroundTask>{}},
        {{{"background_tasks", "none"}}, std::nullopt},
        {{{"background_tasks", json::array({json::object(), 1})}}, std::nullopt},
        {{{"background_tasks", json::array({{{"id", "a"}, {"status", "COMPLETED"}},
                                            {{"id", "b"}, {"status", "Cancelled"}},
                                            {{"id", 5}, {"status", "running"}},
                                            {{"status", "running"}},
                                            {{"id", "c"}, {"name", "watcher"}, {"command", "ignored"}},
                                            {{"id", "d"}, {"status", "running"}, {"command", "npm test"}}})}},
         std::vector<BackgroundTask>{{"c", std::nullopt, "watcher"}, {"d", std::nullopt, "npm test"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.dump());
        EXPECT_EQ(HookSignal::reportedTasks(c.payload), c.tasks);
        json payload = c.payload;
        payload["hook_event_name"] = "Stop";
        payload["session_id"] = "s";
        // Each case is also sent as a Stop event, so parse must attach exactly what reportedTasks
        // returns.
        const auto signal = parse(AgentKind::claude, payload);
        ASSERT_TRUE(signal);
        EXPECT_EQ(signal->backgroundTasks, c.tasks);
    }
    // Only a turn end carries the report.
    const auto activity = parse(AgentKind::claude, {{"hook_event_name", "Stop"},
                                                    {"fullyIdle", false},
                                                    {"session_id", "s"},
                                                    {"background_tasks", json::array()}});
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->backgroundTasks, std::nullopt);
}

// Gives the first non-empty line with its leading spaces kept. A text of newlines only, or an
// empty one, comes back unchanged.
TEST(HookSignal, FirstLine) {
    EXPECT_EQ(HookSignal::firstLine("one\ntwo"), "one");
    EXPECT_EQ(HookSignal::firstLine("\n\n  two\nthree"), "  two");
    EXPECT_EQ(HookSignal::firstLine("single"), "single");
    EXPECT_EQ(HookSignal::firstLine("\n\n"), "\n\n");
    EXPECT_EQ(HookSignal::firstLine(""), "");
}

// Raw values are exactly the enumerator names and convert back. The reverse lookup is
// case-sensitive, so "Activity" is unknown.
TEST(HookSignal, KindRawValuesAreTheCaseNames) {
    const std::pair<Kind, const char *> table[] = {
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
    for (const auto &[kind, raw] : table) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(hookSignalKindFromRawValue(raw), kind);
    }
    EXPECT_EQ(hookSignalKindFromRawValue("Activity"), std::nullopt);
}
