/*
 * Checks how AgentCatalog::agent names an agent from a process name and, only when the name is not
 * enough, from its argument list. It also checks the catalog's table of entries and its list of
 * interpreter names. lookUp wraps each call in an argument provider that counts its calls, so one
 * helper gives both the agent found and how lazily the arguments were read.
 */
#include "PelimorCore/AgentCatalog.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

using Args = std::vector<std::string>;

// Result of one lookup: the agent found, if any, and how many times the argument provider ran.
struct Lookup {
    std::optional<AgentKind> agent;
    int argumentCalls = 0;
};

// Hands agent a provider that counts each call and returns the given arguments by value; the
// laziness test reads that count.
Lookup lookUp(std::string_view name, const Args &arguments) {
    Lookup result;
    result.agent = AgentCatalog::agent(name, [&] {
        ++result.argumentCalls;
        return arguments;
    });
    return result;
}

TEST(AgentCatalog, RecognisesAgentsFromNameAndArguments) {
    struct Case {
        const char *name;
        Args arguments;
        std::optional<AgentKind> agent;
    };
    // Each row is a process name, its arguments and the expected agent. A path marker counts only
    // where it ends the path or is followed by a blank, so "codex-proxy" and "claude-helper.js"
    // give no agent. The same codex path as the fifth argument also gives none. "2.0.30" is found
    // through its first argument, and "pythonista" is not an interpreter, so its "/bin/aider" is
    // never looked at.
    const Case cases[] = {
        {"grok-dev", {"anything"}, AgentKind::grok},
        {"node", {"node", "/usr/local/lib/node_modules/@anthropic-ai/claude-code/cli.js"}, AgentKind::claude},
        {"python3.12", {"python3.12", "-m", "aider", "--model", "x"}, AgentKind::aider},
        {"node", {"node", "/x/bin/codex"}, AgentKind::codex},
        {"node", {"node", "/x/bin/codex-proxy"}, std::nullopt},
        {"node", {"node", "/opt/bin/claude-helper.js"}, std::nullopt},
        {"python", {"python", "manage.py"}, std::nullopt},
        {"node", {"node", "a", "b", "c", "/x/bin/codex"}, std::nullopt},
        // A "/bin/" marker followed by a blank is the end of a path too.
        {"bun", {"bun", "/x/bin/gemini", "--yolo"}, AgentKind::gemini},
        // Table order decides when two markers match.
        {"node", {"node", "/x/bin/qwen", "@anthropic-ai/claude-code"}, AgentKind::claude},
        // The shapes npm and the native installers leave on Linux.
        {"claude.exe", {"claude", "--continue"}, AgentKind::claude},
        {"2.0.30", {"/home/ada/.local/bin/claude"}, AgentKind::claude},
        {"node", {"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js", "exec"}, AgentKind::codex},
        {"node", {"node", "/usr/lib/node_modules/@google/gemini-cli/bundle/gemini.js"}, AgentKind::gemini},
        {"node", {"node", "/usr/lib/node_modules/@qwen-code/qwen-code/cli.js"}, AgentKind::qwen},
        {"python3.11", {"/usr/bin/python3", "/home/ada/.local/bin/aider"}, AgentKind::aider},
        {"uv", {"uv", "tool", "run", "kimi_cli"}, AgentKind::kimi},
        // npx and project-local installs start the program from "node_modules/.bin".
        {"node", {"node", "/home/ada/.npm/_npx/9f2c/node_modules/.bin/gemini"}, AgentKind::gemini},
        {"node", {"node", "/home/ada/app/node_modules/.bin/qwen", "-p", "fix it"}, AgentKind::qwen},
        {"node", {"node", "/home/ada/app/node_modules/.bin/codex", "exec"}, AgentKind::codex},
        {"node", {"node", "--no-warnings", "/w/node_modules/.bin/claude"}, AgentKind::claude},
        // The ".bin" form ends a path like the "/bin/" form: a neighbour program or a dot file is not it.
        {"node", {"node", "/home/ada/app/node_modules/.bin/gemini-mcp"}, std::nullopt},
        {"node", {"node", "/home/ada/app/node_modules/x.bin/gemini"}, std::nullopt},
        // A Node program that renamed itself keeps only its title as argument 0.
        {"node", {"claude"}, AgentKind::claude},
        // Names are exact and case-sensitive; a program without arguments is no agent.
        {"Claude", {"Claude"}, std::nullopt},
        {"bash", {"-bash"}, std::nullopt},
        {"bash", {}, std::nullopt},
        {"pythonista", {"pythonista", "/bin/aider"}, std::nullopt},
    };
    for (const auto &c : cases) {
        // Labels a failure with the name and the last argument, or with the name alone when there
        // are no arguments.
        SCOPED_TRACE(std::string(c.name) + " " + (c.arguments.empty() ? "" : c.arguments.back()));
        EXPECT_EQ(lookUp(c.name, c.arguments).agent, c.agent);
    }
}

TEST(AgentCatalog, ReadsArgumentsOnlyWhenTheNameGivesNoAgentAndAtMostOnce) {
    // A name that is itself an agent's never calls the provider, even when the arguments name
    // another agent. An interpreter name, or a name that is no agent, calls it exactly once. A
    // null provider yields no agent instead of being called.
    EXPECT_EQ(lookUp("claude", {"node", "@openai/codex"}).argumentCalls, 0);
    EXPECT_EQ(lookUp("cn", {}).argumentCalls, 0);
    EXPECT_EQ(lookUp("node", {"node", "x.js"}).argumentCalls, 1);
    EXPECT_EQ(lookUp("bash", {"bash"}).argumentCalls, 1);
    EXPECT_EQ(AgentCatalog::agent("node", nullptr), std::nullopt);
}

TEST(AgentCatalog, HoldsEveryAgentButOtherOnceInItsOrder) {
    const auto &entries = AgentCatalog::entries();
    // Exactly 21 entries in a fixed order: the indices 10 and 5 checked below are pinned, so
    // inserting an entry ahead of them shifts them.
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_EQ(entries[10].agent, AgentKind::antigravity);
    EXPECT_EQ(entries[10].names, std::vector<std::string_view>{"agy"});
    EXPECT_EQ(entries[5].argvMarkers[1], " -m aider");
    // Every kind except other appears in exactly one entry, and other appears in none.
    for (AgentKind kind : allAgentKinds) {
        const auto count =
            std::count_if(entries.begin(), entries.end(), [&](const auto &e) { return e.agent == kind; });
        EXPECT_EQ(count, kind == AgentKind::other ? 0 : 1) << rawValue(kind);
    }
}

TEST(AgentCatalog, KnowsVersionedPythonsAsInterpreters) {
    // Versioned pythons such as "python3.12" count, and so does "Python". Otherwise names are
    // exact: "python2", "python3-config" and "nodejs" are not interpreters.
    for (const char *name :
         {"node", "bun", "deno", "python", "python3", "Python", "uv", "uvx", "python3.12"}) {
        EXPECT_TRUE(AgentCatalog::isInterpreter(name)) << name;
    }
    for (const char *name : {"python2", "python3-config", "nodejs", "bash"}) {
        EXPECT_FALSE(AgentCatalog::isInterpreter(name)) << name;
    }
}

} // namespace
