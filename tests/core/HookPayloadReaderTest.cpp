/*
 * Holds HookPayloadReader to the JSON library: isJSON must accept exactly what json::accept
 * accepts, interpreterMembers must always give an object keeping only the members the signal
 * interpreter reads, and HookSignal::parse on raw bytes must give the same signal as readWhole.
 * readWhole is the reference path, parsing the whole document with the library and passing the
 * result to parsePayload.
 */
#include "PelimorCore/HookPayloadReader.h"

#include "PelimorCore/HookSignal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pelimor;
using nlohmann::json;
using namespace std::string_literals;

namespace {

// What the interpreter made of a body when it read the whole document with the JSON library.
std::optional<HookSignal> readWhole(AgentKind agent, std::string_view body) {
    // A body nested past what withinNesting allows gives no signal, before the library is asked to
    // parse it.
    if (!HookSignal::withinNesting(body)) {
        return std::nullopt;
    }
    // With exceptions off, bad input yields a discarded value, which is not an object, so invalid
    // JSON and documents such as arrays both reach parsePayload as an empty object.
    json payload = json::parse(body.begin(), body.end(), nullptr, false);
    // The same fixed Date as the compared side, so the two signals can compare equal.
    return HookSignal::parsePayload(agent, payload.is_object() ? payload : json::object(), Date{1000});
}

TEST(HookPayloadReaderTest, AcceptsExactlyWhatTheJSONLibraryAccepts) {
    // The s-suffixed literals keep their embedded NUL bytes, where a plain string literal would
    // end; the rows cover a byte order mark, escapes, a repeated name and numbers beyond the
    // double range.
    const std::string cases[] = {
        "{}",
        " \t\r\n{ } \n",
        "[]",
        "\"x\"",
        "1",
        "-0",
        "0.5e-3",
        "1E+2",
        "true",
        "null",
        "\xEF\xBB\xBF{}", // byte order mark
        R"({"a":"\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"})",
        "{\"a\":\"\xC3\xA9\xF0\x9F\x98\x80\"}",
        R"({"a":[1,{"b":[true,false,null]}],"a":2})", // repeated name
        R"({"n":1e308,"m":-1e-400,"i":123456789012345678901234567890})",
        // Refused by the library:
        "",
        " ",
        "{",
        "{}}",
        "{} x",
        "{}\0"s,
        "{,}",
        R"({"a":1,})",
        "[1,]",
        R"({"a" 1})",
        "{'a':1}",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "1e400",
        "-1e400",
        R"({"a":1e999})",
        "NaN",
        "tru",
        "nul",
        "\"\x01\"",
        "\"\\x\"",
        R"("\u12")",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        "\"\xC0\xAF\"",
        "\"\xE0\x80\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xC3\"",
        "\"\xFF\"",
        "\xEF\xBB{}",
        "{\"a\":\"b\"\x00}"s,
        "/*c*/{}",
    };
    for (const std::string &body : cases) {
        // Dumped with the replace handler so a body of malformed UTF-8 can still be printed in the
        // trace instead of throwing.
        SCOPED_TRACE(json(body).dump(-1, ' ', true, json::error_handler_t::replace));
        EXPECT_EQ(HookPayloadReader::isJSON(body), json::accept(body));
        const json whole = json::parse(body, nullptr, false);
        const json read = HookPayloadReader::interpreterMembers(body);
        // Whatever the body, the result is an object, and an empty one whenever the library would
        // not give an object, valid JSON such as arrays and numbers included.
        EXPECT_TRUE(read.is_object());
        if (!whole.is_object()) {
            EXPECT_EQ(read, json::object());
        }
    }
}

TEST(HookPayloadReaderTest, BuildsOnlyTheMembersTheInterpreterReads) {
    const std::string body =
        R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"Write",)"
        R"("tool_input":{"file_path":"/a/b.txt","content":"a whole file"},)"
        R"("tool_response":{"output":"lots"},"toolCall":{"name":"x","args":{"cmd":"ls","big":[1]}},)"
        R"("background_tasks":[{"id":"1","output":"x"},"odd",3],"error":"boom","cwd":"/w"})";
    // Nested objects keep only the keys read, tool_response and content are left out, and array
    // entries that are not objects become null so every entry keeps its position.
    EXPECT_EQ(HookPayloadReader::interpreterMembers(body), json::parse(R"({
        "session_id":"s","hook_event_name":"PreToolUse","tool_name":"Write",
        "tool_input":{"file_path":"/a/b.txt"},"toolCall":{"name":"x","args":{"cmd":"ls"}},
        "background_tasks":[{"id":"1"},null,null],"error":"boom","cwd":"/w"})"));
}

TEST(HookPayloadReaderTest, TheInterpreterGivesTheSameSignalAsFromTheWholeDocument) {
    // The bodies include a repeated tool_input, an escaped member name, a NUL escape, a number
    // beyond the double range, text after the document, and bodies that are not an object.
    const std::string bodies[] = {
        R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Bash","tool_input":{"command":"make\ntest"}})",
        R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Bash","tool_input":{"command":"a"},"tool_input":{"cmd":"b"}})",
        R"({"hookEventName":"beforeShellExecution","conversation_id":"c","command":"ls -l"})",
        R"({"hook_event_name":"Stop","session_id":"s","background_tasks":[{"id":"t","status":"running","description":"d"},{"id":"u","status":"Completed"}]})",
        R"({"hook_event_name":"Stop","session_id":"s","background_tasks":[{"id":"t"},"x"]})",
        R"({"hook_event_name":"StopFailure","session_id":"s","error":{"name":"rate_limit","message":"try at 5pm"},"extra":"Resets 5pm","nested":{"a":"b","c":[1]}})",
        R"({"type":"Notification","session_id":"s"})",
        R"({"hook_event_name":"Notification","session_id":"s","notification_type":"idle_prompt","message":"m"})",
        R"({"hook_event_name":"preToolUse","sessionId":"s","toolName":"read_file","toolArgs":"{\"path\":\"/x/y.c\"}"})",
        R"({"hook_event_name":"BeforeTool","session_id":"s","toolCall":{"name":"web_fetch","args":{"url":"https://e.test/"}}})",
        R"({"hook_event_name":"AfterAgent","workspace_roots":["/w","/v"],"fullyIdle":false})",
        R"({"hook_event_name":"Stop","session_id":"s","x":1e400})",
        R"({"hook_event_name":"Stop","session_id":"s"} trailing)",
        R"({"hook_event_name":"Stop","session_id":"s\u0000t"})",
        R"({"hook_event_name":"Stop","session_id":"\ud83d\ude00"})",
        R"({"hook_event_name":"Stop","session_id":"s","\u0063wd":"/escaped-name"})",
        "not json",
        "",
        "[1,2]",
    };
    for (const std::string &body : bodies) {
        SCOPED_TRACE(body);
        // Two agent kinds, so any reading that depends on the agent is compared as well.
        for (const AgentKind agent : {AgentKind::claude, AgentKind::aider}) {
            EXPECT_EQ(HookSignal::parse(agent, body, Date{1000}), readWhole(agent, body));
        }
    }
}

} // namespace
