/*
 * Tests HookTool's pure pieces: picking the agent from the hook's arguments or its calling
 * process, walking a FakeProcessTable's ancestors to find that caller, choosing the payload to
 * send, building requests that HTTPRequest parses back, judging self-test answers, and the texts
 * the self-test prints. Each test is a table of cases run under SCOPED_TRACE, so a failure names
 * its case. Process walks use FakeProcessTable, whose executableReads counter shows how many
 * processes a walk inspected. Requests are checked by parsing them with the listener's own parser
 * rather than by comparing bytes.
 */
#include "PelimorCore/HookTool.h"

#include "PelimorCore/HTTPRequest.h"
#include "PelimorCore/HookToken.h"
#include "platform/proc/FakeProcessTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pwd.h>

using namespace pelimor;
using platform::FakeProcessTable;

namespace {

// Only a first argument of "claude" consults the caller callback, and the caller's answer then
// wins, with claude as the fallback when it knows none. Any other or unrecognised first argument,
// including no argument at all, never calls it.
TEST(HookToolTest, AgentComesFromTheFirstArgumentAndForClaudeFromTheCaller) {
    struct Case {
        std::vector<std::string> arguments;
        // What the callback returns for this case; nullopt stands for a caller that could not be
        // recognised.
        std::optional<AgentKind> caller;
        AgentKind agent;
        // Whether agent() must have run the callback, which shows that the caller lookup is made
        // lazily.
        bool callerAsked;
    };
    const Case cases[] = {
        {{}, AgentKind::codex, AgentKind::other, false},
        {{"nobody", "Stop"}, AgentKind::codex, AgentKind::other, false},
        {{"Gemini"}, std::nullopt, AgentKind::other, false}, // raw values are case-sensitive
        {{"gemini", "SessionStart"}, AgentKind::codex, AgentKind::gemini, false},
        {{"claude"}, AgentKind::codex, AgentKind::codex, true},
        {{"claude"}, AgentKind::claude, AgentKind::claude, true},
        {{"claude"}, std::nullopt, AgentKind::claude, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        // Reset for each case, then set by the callback, so it records whether this call of
        // agent() asked.
        bool asked = false;
        EXPECT_EQ(HookTool::agent(c.arguments,
                                  [&] {
                                      asked = true;
                                      return c.caller;
                                  }),
                  c.agent);
        EXPECT_EQ(asked, c.callerAsked);
    }
}

// callerAgent inspects at most four processes, starting with the one it is given, and stops at the
// first one it recognises as an agent.
TEST(HookToolTest, CallerAgentIsTheNearestRecognisedOfFourAncestors) {
    FakeProcessTable processes;
    // hook runner shell <- node running Codex <- terminal shell <- login
    processes.add(500, 400, "/usr/bin/dash", {"sh", "-c", "pelimor-hook claude"});
    // Recognised as Codex from its arguments, since its executable is node.
    processes.add(400, 300, "/usr/bin/node", {"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js"});
    processes.add(300, 200, "/usr/bin/bash");
    processes.add(200, 1, "/usr/local/bin/claude");
    // Codex at 400 is nearer than claude at 200, so the walk never reaches claude.
    EXPECT_EQ(HookTool::callerAgent(processes, 500), AgentKind::codex);
    // Two reads: 500 (dash, not an agent) and 400 (Codex), where the walk stops.
    EXPECT_EQ(processes.executableReads, 2);

    // Further than four processes up is out of reach.
    FakeProcessTable deep;
    deep.add(50, 40, "/bin/sh");
    deep.add(40, 30, "/bin/sh");
    deep.add(30, 20, "/bin/sh");
    deep.add(20, 10, "/bin/sh");
    deep.add(10, 2, "/usr/bin/gemini");
    // From 50 the walk reads 50, 40, 30 and 20; gemini at 10 would be a fifth process, so nothing
    // is found.
    EXPECT_EQ(HookTool::callerAgent(deep, 50), std::nullopt);
    // From 40 the walk reads 40, 30, 20 and 10, and gemini is the fourth.
    EXPECT_EQ(HookTool::callerAgent(deep, 40), AgentKind::gemini);
    // Both walks read four processes each, so the counter, shared by the table, reaches eight.
    EXPECT_EQ(deep.executableReads, 4 + 4);

    // Identifiers 1 and below end the walk: init is never an agent's.
    FakeProcessTable init;
    init.add(1, 0, "/usr/bin/codex");
    EXPECT_EQ(HookTool::callerAgent(init, 1), std::nullopt);
    // Starting at identifier 1 reads nothing at all.
    EXPECT_EQ(init.executableReads, 0);

    // A process that cannot be inspected ends the walk, even with an agent above it.
    FakeProcessTable hidden;
    // No executable, but a status naming 60 as the next process up: the walk still stops here and
    // never reaches Codex.
    hidden.add(70, FakeProcessTable::Process{std::nullopt, {}, platform::ProcessStatus{60}, std::nullopt});
    hidden.add(60, 1, "/usr/bin/codex");
    EXPECT_EQ(HookTool::callerAgent(hidden, 70), std::nullopt);
    // Replaces 70 with a readable executable but no status, which also leaves no way upward.
    hidden.add(70, FakeProcessTable::Process{"/bin/sh", {}, std::nullopt, std::nullopt});
    EXPECT_EQ(HookTool::callerAgent(hidden, 70), std::nullopt);
}

// caller() pairs the agent with the identity of the nearest agent process above the hook runner,
// and gives that identity only when that process is the agent the arguments named, or the one a
// claude argument resolves to.
TEST(HookToolTest, CallerNamesTheAgentProcessItServesThroughTheHookRunnersShell) {
    FakeProcessTable processes;
    // hook runner shell <- Gemini CLI started by npx <- terminal shell
    processes.add(500, 400, "/usr/bin/dash", {"sh", "-c", "pelimor-hook gemini"});
    // A start value of 1000.0 appears in the expected identity as 100000, and 2000.0 for Codex
    // below as 200000.
    processes.add(400, 300, "/usr/bin/node", {"node", "/home/ada/.npm/_npx/1/node_modules/.bin/gemini"}, {},
                  1000.0);
    processes.add(300, 200, "/usr/bin/bash");
    // hook runner shell <- Codex <- Claude Code, which started Codex as a tool
    processes.add(800, 700, "/bin/sh", {"sh", "-c", "pelimor-hook claude"});
    processes.add(700, 600, "/usr/local/bin/codex", {"codex"}, {}, 2000.0);
    processes.add(600, 1, "/usr/local/bin/claude", {"claude"}, {}, 1500.0);
    // An agent whose status cannot be read
    processes.add(910, 900, "/bin/sh");
    // An agent with no status, so its start time cannot be read.
    processes.add(900,
                  FakeProcessTable::Process{"/usr/local/bin/qwen", {"qwen"}, std::nullopt, std::nullopt});

    using Caller = HookTool::Caller;
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        platform::ProcessID parent;
        // The PID namespace copied into the identity; without one no identity is given.
        std::optional<std::uint64_t> pidNamespace;
        Caller caller;
    };
    // Each expected Caller holds the agent and an optional identity of process, start and
    // namespace.
    const Case cases[] = {
        {"the agent above the shell",
         {"gemini", "BeforeTool"},
         500,
         9,
         {AgentKind::gemini, {{400, 100000, 9}}}},
        {"claude's hooks borrowed by Codex", {"claude"}, 800, 9, {AgentKind::codex, {{700, 200000, 9}}}},
        // Run by hand from Codex's shell: Codex's process says nothing of a Gemini CLI session.
        {"another agent is nearest", {"gemini"}, 800, 9, {AgentKind::gemini, std::nullopt}},
        {"no agent among the ancestors", {"gemini"}, 300, 9, {AgentKind::gemini, std::nullopt}},
        {"no pid namespace", {"gemini"}, 500, std::nullopt, {AgentKind::gemini, std::nullopt}},
        {"the agent's start unreadable", {"qwen"}, 910, 9, {AgentKind::qwen, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HookTool::caller(c.arguments, processes, c.parent, c.pidNamespace), c.caller);
    }
}

// The payload comes first from non-empty input, then from the last argument when there are three
// or more, then from aider's default. A second argument names an event that is added as
// hook_event_name, compactly and keeping key order, only to a valid JSON object that lacks one.
// Anything else is sent byte for byte.
TEST(HookToolTest, PayloadComesFromInputThenTheLastArgumentThenAidersDefault) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        AgentKind agent;
        std::string input;
        // nullopt means there is nothing to send.
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"event name added, compact, order kept",
         {"gemini", "SessionStart"},
         AgentKind::gemini,
         "{ \"session_id\": \"s1\",\n  \"a\": [1, 2.5] }\n",
         R"({"session_id":"s1","a":[1,2.5],"hook_event_name":"SessionStart"})"},
        {"an event name already there is kept",
         {"gemini", "SessionStart"},
         AgentKind::gemini,
         R"( {"hook_event_name": "BeforeTool"} )",
         R"( {"hook_event_name": "BeforeTool"} )"},
        {"input without an event argument is sent as it came",
         {"claude"},
         AgentKind::claude,
         "{ \"session_id\" : 1 }",
         "{ \"session_id\" : 1 }"},
        {"payload argument when input is empty",
         {"copilot", "preToolUse", R"({"sessionId":"c1","toolName":"bash"})"},
         AgentKind::copilot,
         "",
         R"({"sessionId":"c1","toolName":"bash","hook_event_name":"preToolUse"})"},
        {"input wins over a payload argument",
         {"copilot", "preToolUse", R"({"from":"argument"})"},
         AgentKind::copilot,
         R"({"from":"input"})",
         R"({"from":"input","hook_event_name":"preToolUse"})"},
        {"a payload as second argument gets no event name",
         {"copilot", R"({"from":"argument"})"},
         AgentKind::copilot,
         "",
         R"({"from":"argument"})"},
        {"a lone argument is never a payload",
         {R"({"from":"argument"})"},
         AgentKind::other,
         "",
         std::nullopt},
        {"aider's default", {"aider"}, AgentKind::aider, "", std::string(HookTool::defaultPayload)},
        {"aider's default keeps its own event name",
         {"aider", "Stop"},
         AgentKind::aider,
         "",
         std::string(HookTool::defaultPayload)},
        {"nothing to send", {"codex"}, AgentKind::codex, "", std::nullopt},
        {"nothing to send with an event argument", {"codex", "Stop"}, AgentKind::codex, "", std::nullopt},
        {"not JSON", {"gemini", "Stop"}, AgentKind::gemini, "{not json", "{not json"},
        {"not an object", {"gemini", "Stop"}, AgentKind::gemini, "[1,2]", "[1,2]"},
        {"a fragment", {"gemini", "Stop"}, AgentKind::gemini, "\"text\"", "\"text\""},
        {"trailing bytes", {"gemini", "Stop"}, AgentKind::gemini, "{}{}", "{}{}"},
        {"an event name that is not UTF-8 cannot be written",
         {"gemini", "St\xffop"},
         AgentKind::gemini,
         "{}",
         "{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HookTool::payload(c.arguments, c.agent, c.input), c.body);
    }
}

// Every agent kind must travel in the request path and come back as the same agent. The request
// must carry the loopback host with the port, the token, the JSON content type and the unchanged
// body.
TEST(HookToolTest, RequestsAreWhatTheListenerAccepts) {
    const std::string token(64, 'f');
    for (const AgentKind agent : allAgentKinds) {
        SCOPED_TRACE(std::string(rawValue(agent)));
        const std::string body = R"({"session_id":"s1"})";
        const auto request = HTTPRequest::parse(HookTool::hookRequest(agent, token, body, 47823), 1048576);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(HTTPRequest::agent(request->path), agent);
        EXPECT_EQ(request->headers.at("host"), "127.0.0.1:47823");
        EXPECT_TRUE(HTTPRequest::isLoopbackHost(request->headers.at("host")));
        EXPECT_EQ(request->headers.at("x-pelimor-token"), token);
        EXPECT_EQ(request->headers.at("content-type"), "application/json");
        EXPECT_EQ(request->body, body);
        // Without a process identity, no agent-process header is written.
        EXPECT_FALSE(request->headers.contains("x-pelimor-agent-process"));
    }

    // The agent process travels in a header of its own, beside an untouched body.
    const auto named = HTTPRequest::parse(
        HookTool::hookRequest(AgentKind::gemini, token, "{}", 47823, ProcessIdentity{400, 12, 9}), 1048576);
    ASSERT_TRUE(named);
    // The identity survives being written as a header and read back.
    EXPECT_EQ(ProcessIdentity::fromHeaderValue(named->headers.at("x-pelimor-agent-process")),
              (ProcessIdentity{400, 12, 9}));
    EXPECT_EQ(named->body, "{}");

    // The nonce the check sends, which the listener must prove it can answer for.
    const std::string nonce(64, 'a');
    const auto check = HTTPRequest::parse(HookTool::checkRequest(token, 50000, nonce), 1048576);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->method, "POST");
    EXPECT_EQ(check->path, "/check");
    EXPECT_EQ(check->headers.at("x-pelimor-token"), token);
    EXPECT_EQ(check->headers.at("x-pelimor-check"), nonce);
    // A check carries no body, so it has no content type.
    EXPECT_FALSE(check->headers.contains("content-type"));
    EXPECT_EQ(check->body, "");

    // Without a token, or with one that would break the head apart, the header stays out.
    for (const std::optional<std::string> &bad :
         {std::optional<std::string>(), std::optional<std::string>("abc\r\nX-Other: 1")}) {
        // A token containing CRLF would split the head into a forged header; the expectations
        // below require both the token header and the injected one to be absent.
        const auto request =
            HTTPRequest::parse(HookTool::hookRequest(AgentKind::codex, bad, "{}", 47823), 1048576);
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->headers.contains("x-pelimor-token"));
        EXPECT_FALSE(request->headers.contains("x-other"));
        EXPECT_EQ(request->body, "{}");
    }
}

// Only an answer carrying exactly checkProof(token, nonce) is accepted. A 403 with a JSON content
// type counts as Pelimor rejecting the token, even when no token is held. No answer means nothing
// is listening, and anything else is some other program.
TEST(HookToolTest, SelfTestAcceptsOnlyAnAnswerProvingItHoldsTheToken) {
    using Verdict = HookTool::CheckVerdict;
    const std::string token(64, '7');
    const std::string nonce(64, 'c');
    const std::string proof = HookToken::checkProof(token, nonce);
    // A JSON 404 head without a final line end, so cases can append a proof header to it.
    const std::string json = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2";
    // Builds an HTTPAnswer from a status, a raw head and a body.
    const auto answer = [](int status, std::string head, std::string body) {
        return platform::HTTPAnswer{status, std::move(head), std::move(body)};
    };
    struct Case {
        const char *name;
        std::optional<platform::HTTPAnswer> answer;
        std::optional<std::string> token;
        Verdict verdict;
    };
    const Case cases[] = {
        {"no answer", std::nullopt, token, Verdict::notListening},
        {"proof of this nonce", answer(404, json + "\r\nX-Pelimor-Proof: " + proof, "{}"), token,
         Verdict::accepted},
        {"a bare 404", answer(404, json, "{}"), token, Verdict::notPelimor},
        {"a web server's 404", answer(404, "HTTP/1.1 404 Not Found\r\nContent-Length: 9", "Not found"), token,
         Verdict::notPelimor},
        {"proof of another nonce",
         answer(404, json + "\r\nX-Pelimor-Proof: " + HookToken::checkProof(token, std::string(64, 'd')),
                "{}"),
         token, Verdict::notPelimor},
        {"the token itself sent back", answer(404, json + "\r\nX-Pelimor-Proof: " + token, "{}"), token,
         Verdict::notPelimor},
        // Only the whole proof counts: not an empty one, nor one that agrees only at its start.
        {"an empty proof", answer(404, json + "\r\nX-Pelimor-Proof: ", "{}"), token, Verdict::notPelimor},
        {"the first half of the proof",
         answer(404, json + "\r\nX-Pelimor-Proof: " + proof.substr(0, 32), "{}"), token, Verdict::notPelimor},
        {"the proof with its last digit changed",
         answer(404, json + "\r\nX-Pelimor-Proof: " + proof.substr(0, 63) + (proof.back() == '0' ? "1" : "0"),
                "{}"),
         token, Verdict::notPelimor},
        {"the proof with more after it", answer(404, json + "\r\nX-Pelimor-Proof: " + proof + "00", "{}"),
         token, Verdict::notPelimor},
        {"no token of our own", answer(404, json + "\r\nX-Pelimor-Proof: " + proof, "{}"), std::nullopt,
         Verdict::notPelimor},
        {"Pelimor's refusal",
         answer(403, "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 2", "{}"),
         std::nullopt, Verdict::rejected},
        {"another program's refusal", answer(403, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0", ""), token,
         Verdict::notPelimor},
        {"an answer Pelimor never gives", answer(200, json, "{}"), token, Verdict::notPelimor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same nonce is used for every case, so a proof made for another nonce must fail.
        EXPECT_EQ(HookTool::checkVerdict(c.answer, c.token, nonce), c.verdict);
    }
}

// Checks the exact lines printed for the token file, for each verdict, and for a port held by
// another user.
TEST(HookToolTest, SelfTestTexts) {
    EXPECT_EQ(HookTool::tokenFileLine("/home/u/.local/share/Pelimor/hook-token", true),
              "token file: /home/u/.local/share/Pelimor/hook-token (readable)");
    EXPECT_EQ(HookTool::tokenFileLine("/t/hook-token", false),
              "token file: /t/hook-token (missing or unreadable)");

    using Verdict = HookTool::CheckVerdict;
    const std::pair<Verdict, std::string> messages[] = {
        {Verdict::notListening, "Pelimor isn't running, or isn't listening on port 47823"},
        {Verdict::rejected, "Pelimor is running on port 47823 but rejects this bridge's token"},
        {Verdict::accepted, "Pelimor accepts this bridge's token on port 47823"},
        {Verdict::notPelimor, "something that is not Pelimor is answering on port 47823"},
    };
    for (const auto &[verdict, message] : messages) {
        EXPECT_EQ(HookTool::checkMessage(verdict, 47823), message);
    }

    // The user holding the port by name from the password database, by number when it has none.
    uid_t unnamed = 4242421;
    while (::getpwuid(unnamed) != nullptr) {
        ++unnamed;
    }
    // uid 0 is expected to be named root, and an unknown holder gets a message of its own.
    const std::pair<std::optional<uid_t>, std::string> holders[] = {
        {0, "Another user (root) is listening on Pelimor's port 5000, so this bridge sends it nothing"},
        {unnamed, "Another user (uid " + std::to_string(unnamed) +
                      ") is listening on Pelimor's port 5000, so this bridge sends it nothing"},
        {std::nullopt,
         "Can't tell which user is listening on Pelimor's port 5000, so this bridge sends it nothing"},
    };
    for (const auto &[owner, message] : holders) {
        EXPECT_EQ(HookTool::foreignListenerMessage(owner, 5000), message);
    }
}

} // namespace
