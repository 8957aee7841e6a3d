// Agents whose hooks said their turn ended, while their process stays open: an interactive agent's
// interface keeps repainting as it waits for the user, enough CPU to pass for work, and only the
// commands it runs may keep the computer awake then. The same for an agent opened and not yet
// prompted whose hooks are connected: its first prompt will say when it works. Also an agent that
// asks before it runs a command and then runs it: its question was answered.

#include "tests/app/support/AgentHookFiles.h"
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pelimor;
using namespace pelimor::testing;
using Reason = PolicyDecision::Reason;

namespace {

std::string codex(std::string_view event) {
    return R"({"hook_event_name":")" + std::string(event) + R"(","session_id":"c1","cwd":"/src/proj"})";
}

// Codex as the npm package starts it: node running the launcher (100, the process the scan
// keeps), its native program below (101, the one the hook tool names), started 1000 and 1001 s after
// boot (ticks of a hundredth of a second).
constexpr ProcessIdentity codexProcess{101, 100100, AppHarness::pidNamespace};

void startCodex(AppHarness &h) {
    h.processes().add(100, 1, "/usr/bin/node", {"node", "/usr/local/bin/codex"}, "/src/proj", 1000.0);
    h.processes().add(101, 100, "/usr/lib/node_modules/@openai/codex/vendor/codex", {"codex"}, "/src/proj",
                      1001.0);
}

// The interface repainting: 5 % of one core.
void repaint(AppHarness &h, TimeInterval seconds) {
    h.processes().processes[101].status->cpuSeconds += 0.05 * seconds;
}

bool keepAwakeHeld(AppHarness &h) {
    return h.assertions().held(SleepAssertion::keepAwakeType) == 1;
}

// Codex opened at `opened` from the user's shell, its interface repainting from then on; `environment`
// adds to the shell's.
void openCodex(AppHarness &h, Date opened, std::map<std::string, std::string, std::less<>> environment = {}) {
    environment.emplace("HOME", h.home().string());
    h.processes().add(100, 1, "/usr/bin/node", {"node", "/usr/local/bin/codex"}, "/src/proj",
                      opened.secondsSince1970);
    h.processes().add(101, 100, "/usr/lib/node_modules/@openai/codex/vendor/codex", {"codex"}, "/src/proj",
                      opened.secondsSince1970 + 0.5);
    h.processes().processes[100].environment = environment;
    h.processes().processes[101].environment = environment;
}

// The agent's hooks as an earlier run of the application connected them at `written`, and, when
// `verified`, as an event of theirs has reached it since.
void connectedEarlier(AppHarness &h, AgentKind agent, Date written, bool verified = true) {
    h.installHookTool();
    installerOf(h, agent).install();
    h.settings().setDictionary(
        "hooksWrittenAt",
        QVariantMap{{QString::fromStdString(std::string(rawValue(agent))), written.secondsSince1970}});
    if (verified) {
        h.settings().setStringArray("hooksVerified", {std::string(rawValue(agent))});
    }
}

// Codex's record of the user's approval of each of our hook entries, made at `at`.
void approveCodexHooks(AppHarness &h, Date at) {
    h.writeHomeFile(".codex/config.toml", codexApprovals(installerOf(h, AgentKind::codex)));
    setModificationDate(h.home() / ".codex/config.toml", at);
}

std::optional<AgentOverviewRow> row(AppModel &model, AgentKind agent) {
    for (const AgentOverviewRow &row : model.rows()) {
        if (row.agent == agent) {
            return row;
        }
    }
    return std::nullopt;
}

// Codex runs `make test` in its terminal for 30 s, its interface repainting all along: the command
// keeps the computer awake and the row names it; 200 s after it ended, the repainting alone has let
// the computer sleep again.
void runsMakeTest(AppHarness &h, AppModel &model) {
    h.processes().add(102, 101, "/usr/bin/make", {"make", "test"}, "/src/proj", h.now().secondsSince1970);
    for (int step = 0; step < 3; ++step) {
        h.processes().processes[102].status->cpuSeconds += 2;
        repaint(h, 10);
        h.advance(10);
    }
    EXPECT_TRUE(keepAwakeHeld(h));
    ASSERT_TRUE(row(model, AgentKind::codex));
    EXPECT_EQ(row(model, AgentKind::codex)->detail, "Running make test");
    h.processes().remove(102);
    for (int step = 0; step < 20; ++step) {
        repaint(h, 10);
        h.advance(10);
    }
    EXPECT_FALSE(keepAwakeHeld(h));
}

} // namespace

TEST(AppModelFinishedAgents, AnAgentLeftOpenAfterItsTurnLetsTheComputerSleepUntilItRunsACommand) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    startCodex(h);
    AppModel &model = h.start();
    for (const char *event : {"SessionStart", "UserPromptSubmit"}) {
        h.listener()->deliver(AgentKind::codex, codex(event), codexProcess);
    }
    for (int step = 0; step < 6; ++step) {
        repaint(h, 10);
        h.advance(10);
    }
    ASSERT_TRUE(keepAwakeHeld(h));

    h.listener()->deliver(AgentKind::codex, codex("Stop"), codexProcess);
    h.runPending();
    ASSERT_EQ(model.tracker().sessions().at("codex:c1").state, AgentState::done);
    // The interface goes on repainting for 35 minutes, past the 30 minutes after which the tracker
    // forgets a done session: the lock goes once the linger is over and stays gone.
    for (int step = 0; step < 210; ++step) {
        repaint(h, 10);
        h.advance(10);
        if (step >= 6) {
            SCOPED_TRACE(step);
            ASSERT_FALSE(keepAwakeHeld(h));
            ASSERT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
        }
    }
    EXPECT_TRUE(model.tracker().sessions().empty()) << "the done session was forgotten";
    EXPECT_EQ(h.entries(ActivityEntry::Kind::allowedSleep).size(), 1u);
    EXPECT_EQ(h.entries(ActivityEntry::Kind::keptAwake).size(), 1u) << "the lock never came back";

    // It runs a test suite in its terminal: a command, which keeps the computer awake as before; once
    // it ends, the repainting alone counts for nothing again.
    ASSERT_NO_FATAL_FAILURE(runsMakeTest(h, model));

    // A new prompt starts the session's work again, as before.
    h.listener()->deliver(AgentKind::codex, codex("UserPromptSubmit"), codexProcess);
    h.advance(1);
    EXPECT_TRUE(keepAwakeHeld(h));
}

TEST(AppModelFinishedAgents, ABusyAgentWithoutHooksOrWhoseHooksSaidNothingKeepsTheComputerAwake) {
    struct Case {
        const char *name;
        std::function<void(AppHarness &)> setUp;
        AgentKind agent;
    };
    const Case cases[] = {
        {"Aider, which has no hooks",
         [](AppHarness &h) {
             h.processes().add(200, 1, "/usr/bin/python3.12", {"python3.12", "-m", "aider"}, "/src/api",
                               1000.0);
         },
         AgentKind::aider},
        {"Codex, whose hooks never sent an event", startCodex, AgentKind::codex},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        c.setUp(h);
        AppModel &model = h.start();
        for (int step = 0; step < 30; ++step) {
            for (auto &[pid, process] : h.processes().processes) {
                if (pid >= 100 && process.status) {
                    process.status->cpuSeconds += 0.5;
                }
            }
            h.advance(10);
        }
        EXPECT_TRUE(keepAwakeHeld(h));
        EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::agentWorking));
        ASSERT_TRUE(row(model, c.agent));
        EXPECT_EQ(row(model, c.agent)->status, AgentStatus::working);
    }
}

TEST(AppModelFinishedAgents, AnAgentOnItsWayOutAfterItsSessionEndedStartsNoNewSession) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 0);
    startCodex(h);
    AppModel &model = h.start();
    h.listener()->deliver(AgentKind::codex, codex("UserPromptSubmit"), codexProcess);
    h.advance(20);
    ASSERT_TRUE(keepAwakeHeld(h));
    h.listener()->deliver(AgentKind::codex, codex("Stop"), codexProcess);
    h.listener()->deliver(AgentKind::codex, codex("SessionEnd"), codexProcess);
    h.advance(1);
    ASSERT_FALSE(keepAwakeHeld(h));
    const std::size_t lines = model.logEntries().size();

    // Exiting, it spends a moment's CPU before it is gone.
    h.processes().processes[101].status->cpuSeconds += 3;
    h.advance(10);
    EXPECT_FALSE(keepAwakeHeld(h));
    h.processes().remove(101);
    h.processes().remove(100);
    h.advance(10);
    EXPECT_FALSE(keepAwakeHeld(h));
    EXPECT_EQ(model.logEntries().size(), lines) << "no pair of lines for a lock taken and let go";
}

TEST(AppModelFinishedAgents, AQuestionFollowedByANewCommandWasAnsweredAndTheSessionWorksAgain) {
    // Copilot CLI asks for every shell command, even one the user allowed for good, and says
    // nothing more until the command has run.
    const auto copilot = [](std::string_view event, std::string_view extra = "") {
        return R"({"hookEventName":")" + std::string(event) + R"(","sessionId":"p1","cwd":"/src/app")" +
               std::string(extra) + "}";
    };
    for (const bool commandStarts : {true, false}) {
        SCOPED_TRACE(commandStarts ? "the command starts" : "the user has not answered");
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("waitingGrace", 30);
        h.processes().add(300, 1, "/usr/bin/node", {"node", "/usr/lib/node_modules/@github/copilot/index.js"},
                          "/src/app", 1000.0);
        AppModel &model = h.start();
        for (const char *event : {"sessionStart", "userPromptSubmitted"}) {
            h.listener()->deliver(AgentKind::copilot, copilot(event));
        }
        h.listener()->deliver(
            AgentKind::copilot,
            copilot("preToolUse", R"(,"toolName":"bash","toolArgs":"{\"command\":\"cargo build\"}")"));
        h.listener()->deliver(AgentKind::copilot, copilot("permissionRequest"));
        h.runPending();
        ASSERT_EQ(model.tracker().sessions().at("copilot:p1").state, AgentState::waitingOnUser);
        if (commandStarts) {
            h.processes().add(301, 300, "/usr/bin/cargo", {"cargo", "build"}, "/src/app",
                              h.now().secondsSince1970 + 0.2);
        }
        // A build of well over the waiting grace.
        for (int step = 0; step < 12; ++step) {
            if (commandStarts) {
                h.processes().processes[301].status->cpuSeconds += 8;
            }
            h.advance(10);
        }
        const AgentSession &session = model.tracker().sessions().at("copilot:p1");
        if (!commandStarts) {
            EXPECT_EQ(session.state, AgentState::waitingOnUser);
            EXPECT_FALSE(keepAwakeHeld(h)) << "after the waiting grace, as before";
            continue;
        }
        EXPECT_EQ(session.state, AgentState::working);
        EXPECT_EQ(session.activitySummary, "Running cargo build");
        EXPECT_TRUE(keepAwakeHeld(h));
        EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::agentWorking));
        ASSERT_TRUE(row(model, AgentKind::copilot));
        EXPECT_EQ(row(model, AgentKind::copilot)->status, AgentStatus::working)
            << "no longer waits on the user";

        h.processes().remove(301);
        h.listener()->deliver(AgentKind::copilot, copilot("postToolUse"));
        h.listener()->deliver(AgentKind::copilot, copilot("agentStop"));
        h.runPending();
        EXPECT_EQ(model.tracker().sessions().at("copilot:p1").state, AgentState::done);
    }
}

TEST(AppModelFinishedAgents, AnAgentOpenedAndNotYetPromptedWithItsHooksConnectedWaitsLikeAFinishedOne) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    connectedEarlier(h, AgentKind::codex, h.now() - 86400);
    approveCodexHooks(h, h.now() - 3600);
    openCodex(h, h.now() - 5);
    AppModel &model = h.start();
    ASSERT_NE(model.connectedCount(), 0);

    // Left open with nothing typed for 15 minutes, its start screen repainting at 5 %.
    for (int step = 0; step < 90; ++step) {
        repaint(h, 10);
        h.advance(10);
        SCOPED_TRACE(step);
        ASSERT_FALSE(keepAwakeHeld(h));
        ASSERT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
    }
    EXPECT_TRUE(model.tracker().sessions().empty());
    EXPECT_TRUE(h.entries(ActivityEntry::Kind::keptAwake).empty()) << "never taken as working";
    ASSERT_TRUE(row(model, AgentKind::codex));
    EXPECT_NE(row(model, AgentKind::codex)->status, AgentStatus::working);

    // A command it runs keeps the computer awake, as for an agent whose turn ended, until it ends.
    ASSERT_NO_FATAL_FAILURE(runsMakeTest(h, model));

    // Its first prompt is its first hook event: working at once, as before.
    h.listener()->deliver(AgentKind::codex, codex("UserPromptSubmit"), codexProcess);
    h.advance(1);
    EXPECT_TRUE(keepAwakeHeld(h));
    EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::agentWorking));
    EXPECT_EQ(model.tracker().sessions().at("codex:c1").state, AgentState::working);
}

TEST(AppModelFinishedAgents, AnUnpromptedAgentWhoseHooksCannotReportCountsByItsCPU) {
    struct Case {
        const char *name;
        std::function<void(AppHarness &)> setUp;
        bool keptAwake;
    };
    const auto opened = [](AppHarness &h) { return h.now() - 5; };
    const Case cases[] = {
        {"hooks not connected", [&](AppHarness &h) { openCodex(h, opened(h)); }, true},
        {"opened before its hooks were written, so it never loaded them",
         [&](AppHarness &h) {
             connectedEarlier(h, AgentKind::codex, h.now() - 60);
             openCodex(h, h.now() - 3600);
         },
         true},
        {"hooks written but not yet approved in Codex, which runs none until then",
         [&](AppHarness &h) {
             connectedEarlier(h, AgentKind::codex, h.now() - 60, false);
             openCodex(h, opened(h));
         },
         true},
        {"hooks written and approved, no event yet: they will report",
         [&](AppHarness &h) {
             connectedEarlier(h, AgentKind::codex, h.now() - 60, false);
             approveCodexHooks(h, h.now() - 30);
             openCodex(h, opened(h));
         },
         false},
        {"the listener could not start, so no event can arrive",
         [&](AppHarness &h) {
             connectedEarlier(h, AgentKind::codex, h.now() - 86400);
             openCodex(h, opened(h));
             h.listenerStartError = "port taken";
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        c.setUp(h);
        AppModel &model = h.start();
        for (int step = 0; step < 12; ++step) {
            repaint(h, 10);
            h.advance(10);
        }
        EXPECT_EQ(keepAwakeHeld(h), c.keptAwake);
        EXPECT_EQ(model.decision().reason,
                  Reason::of(c.keptAwake ? Reason::Kind::agentWorking : Reason::Kind::noAgentsWorking));
    }
}

TEST(AppModelFinishedAgents, ClaudeCodesFirstSessionStartStillLingersAfterItOpens) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    connectedEarlier(h, AgentKind::claude, h.now() - 86400);
    h.processes().add(400, 1, "/usr/bin/claude", {"claude"}, "/src/web", h.now().secondsSince1970 - 2);
    AppModel &model = h.start();
    h.listener()->deliver(AgentKind::claude,
                          R"({"hook_event_name":"SessionStart","session_id":"k1","cwd":"/src/web"})",
                          ProcessIdentity{400, h.processes().processes[400].status->startTicks.value(),
                                          AppHarness::pidNamespace});
    h.advance(1);
    EXPECT_EQ(model.tracker().sessions().at("claude:k1").state, AgentState::done);
    EXPECT_TRUE(keepAwakeHeld(h));
    EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::justFinished));
    for (int step = 0; step < 30; ++step) {
        h.processes().processes[400].status->cpuSeconds += 0.5;
        h.advance(10);
        if (step >= 6) {
            SCOPED_TRACE(step);
            ASSERT_FALSE(keepAwakeHeld(h)) << "the linger is over and its interface counts for nothing";
        }
    }
}

namespace {

// One agent process of each kind, opened from the user's shell at `opened` in /src/work.
struct OpenedAgent {
    platform::ProcessID pid;
    ProcessIdentity identity;
};

OpenedAgent openAgent(AppHarness &h, AgentKind agent, Date opened,
                      std::map<std::string, std::string, std::less<>> environment = {}) {
    environment.emplace("HOME", h.home().string());
    const double start = opened.secondsSince1970;
    platform::ProcessID pid = 0;
    switch (agent) {
    case AgentKind::claude:
        pid = 400;
        h.processes().add(pid, 1, "/usr/bin/claude", {"claude"}, "/src/work", start);
        break;
    case AgentKind::gemini:
        pid = 500;
        h.processes().add(pid, 1, "/usr/bin/node", {"node", "/usr/local/bin/gemini"}, "/src/work", start);
        break;
    default:
        pid = 100;
        h.processes().add(pid, 1, "/usr/bin/node", {"node", "/usr/local/bin/codex"}, "/src/work", start);
        break;
    }
    h.processes().processes[pid].environment = environment;
    return {pid, ProcessIdentity{pid, h.processes().processes[pid].status->startTicks.value(),
                                 AppHarness::pidNamespace}};
}

// What the agent's hooks send when it opens (Codex sends nothing until its first prompt).
void reportsOpening(AppHarness &h, AgentKind agent, const OpenedAgent &process) {
    h.listener()->deliver(agent, R"({"hook_event_name":"SessionStart","session_id":"s1","cwd":"/src/work"})",
                          process.identity);
    h.runPending();
}

// Changes one member of a JSON file under the home folder, as the user's editor would.
void editSetting(AppHarness &h, const std::string &relative, const std::string &key, nlohmann::json value) {
    nlohmann::json settings = nlohmann::json::parse(h.homeFile(relative).value_or("{}"));
    settings[key] = std::move(value);
    h.writeHomeFile(relative, settings.dump(2));
}

} // namespace

TEST(AppModelFinishedAgents, AnAgentAtWorkWhoseHooksStaySilentIsKeptAwakeByItsCPU) {
    // Each agent is at work in a long turn of mostly model thinking, its interface at 6 % of a core,
    // and nothing about that very process shows that its hooks will say when the turn ends.
    struct Case {
        const char *name;
        AgentKind agent;
        /// Before the controller starts: the agent's files and its process.
        std::function<OpenedAgent(AppHarness &)> setUp;
        /// Once it runs, before the turn: what happens to the agent's hooks meanwhile.
        std::function<void(AppHarness &, const OpenedAgent &)> meanwhile;
        double cpuShare = 0.06;
    };
    const auto opened = [](AppHarness &h) { return h.now() - 5; };
    const auto connected = [&](AgentKind agent) {
        return [agent, &opened](AppHarness &h) {
            connectedEarlier(h, agent, h.now() - 86400);
            if (agent == AgentKind::codex) {
                approveCodexHooks(h, h.now() - 3600);
            }
            return openAgent(h, agent, opened(h));
        };
    };
    const auto nothing = [](AppHarness &, const OpenedAgent &) {};
    const auto removedByHand = [](AgentKind agent) {
        return [agent](AppHarness &h, const OpenedAgent &process) {
            if (agent != AgentKind::codex) {
                reportsOpening(h, agent, process);
            }
            installerOf(h, agent).uninstall();
        };
    };
    const Case cases[] = {
        {"Claude Code opened with \"disableAllHooks\" in its settings", AgentKind::claude,
         [&](AppHarness &h) {
             const OpenedAgent process = connected(AgentKind::claude)(h);
             editSetting(h, ".claude/settings.json", "disableAllHooks", true);
             return process;
         },
         nothing},
        {"Claude Code that reported when it opened, then the user turned all hooks off", AgentKind::claude,
         connected(AgentKind::claude),
         [](AppHarness &h, const OpenedAgent &process) {
             reportsOpening(h, AgentKind::claude, process);
             editSetting(h, ".claude/settings.json", "disableAllHooks", true);
         }},
        {"Claude Code that reported when it opened, then its hooks were removed by hand", AgentKind::claude,
         connected(AgentKind::claude), removedByHand(AgentKind::claude)},
        {"Claude Code that reported when it opened, then the hooks it found written were removed by hand",
         AgentKind::claude,
         [&](AppHarness &h) {
             h.installHookTool();
             installerOf(h, AgentKind::claude).install();
             return openAgent(h, AgentKind::claude, opened(h));
         },
         removedByHand(AgentKind::claude)},
        {"Claude Code reading another configuration folder", AgentKind::claude,
         [&](AppHarness &h) {
             connectedEarlier(h, AgentKind::claude, h.now() - 86400);
             return openAgent(h, AgentKind::claude, opened(h), {{"CLAUDE_CONFIG_DIR", "/srv/claude"}});
         },
         nothing},
        {"a process named claude spinning at a whole core that never reports", AgentKind::claude,
         connected(AgentKind::claude), nothing, 1.0},
        {"Codex whose approved hooks were turned off", AgentKind::codex,
         [&](AppHarness &h) {
             const OpenedAgent process = connected(AgentKind::codex)(h);
             std::string config = codexApprovals(installerOf(h, AgentKind::codex));
             for (std::size_t at = 0; (at = config.find("trusted_hash", at)) != std::string::npos; at += 20) {
                 config.insert(at, "enabled = false\n");
             }
             h.writeHomeFile(".codex/config.toml", config);
             setModificationDate(h.home() / ".codex/config.toml", h.now() - 3600);
             return process;
         },
         nothing},
        {"Codex whose approved hooks were removed by hand", AgentKind::codex, connected(AgentKind::codex),
         removedByHand(AgentKind::codex)},
        {"Codex started with another CODEX_HOME", AgentKind::codex,
         [&](AppHarness &h) {
             connected(AgentKind::codex)(h);
             return openAgent(h, AgentKind::codex, opened(h), {{"CODEX_HOME", "/srv/codex"}});
         },
         nothing},
        {"Codex whose hooks once reported but are not approved in its folder now", AgentKind::codex,
         [&](AppHarness &h) {
             connectedEarlier(h, AgentKind::codex, h.now() - 86400);
             return openAgent(h, AgentKind::codex, opened(h));
         },
         nothing},
        {"Gemini CLI with its hooks written that never reports", AgentKind::gemini,
         connected(AgentKind::gemini), nothing},
        {"Gemini CLI that reported when it opened, then its hooks were removed by hand", AgentKind::gemini,
         connected(AgentKind::gemini), removedByHand(AgentKind::gemini)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("afterWorkLinger", 60);
        const OpenedAgent process = c.setUp(h);
        AppModel &model = h.start();
        c.meanwhile(h, process);
        // Past the linger of a first SessionStart, then one more scan.
        for (int step = 0; step < 12; ++step) {
            h.processes().processes[process.pid].status->cpuSeconds += c.cpuShare * 10;
            h.advance(10);
        }
        EXPECT_TRUE(keepAwakeHeld(h));
        EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::agentWorking));
        ASSERT_TRUE(row(model, c.agent));
        EXPECT_EQ(row(model, c.agent)->status, AgentStatus::working);
    }
}

TEST(AppModelFinishedAgents, AnAgentWhoseHooksProvedThemselvesWaitsOpenedAndUnprompted) {
    // Beside the silent ones: Claude Code and Gemini CLI said so when they opened; Codex, which sends
    // nothing before its first prompt, has its hooks approved in the folder it reads, whichever way
    // its environment names it.
    struct Case {
        const char *name;
        AgentKind agent;
        std::map<std::string, std::string, std::less<>> environment;
    };
    const Case cases[] = {
        {"Claude Code", AgentKind::claude, {}},
        {"Gemini CLI", AgentKind::gemini, {}},
        {"Codex", AgentKind::codex, {}},
        {"Codex with CODEX_HOME naming the same folder",
         AgentKind::codex,
         {{"CODEX_HOME", "HOME/./.codex/"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("afterWorkLinger", 60);
        connectedEarlier(h, c.agent, h.now() - 86400);
        approveCodexHooks(h, h.now() - 3600);
        auto environment = c.environment;
        for (auto &[name, value] : environment) {
            value.replace(0, 4, h.home().string());
        }
        const OpenedAgent process = openAgent(h, c.agent, h.now() - 5, environment);
        AppModel &model = h.start();
        if (c.agent != AgentKind::codex) {
            reportsOpening(h, c.agent, process);
        }
        for (int step = 0; step < 30; ++step) {
            h.processes().processes[process.pid].status->cpuSeconds += 0.5;
            h.advance(10);
            if (step >= 6) {
                SCOPED_TRACE(step);
                ASSERT_FALSE(keepAwakeHeld(h));
                ASSERT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
            }
        }
    }
}

namespace {

// Codex as the user's shell starts it in `cwd` at `opened`: one process, as the scan keeps it.
OpenedAgent openCodexAs(AppHarness &h, platform::ProcessID pid, Date opened, std::string cwd = "/src/work",
                        std::map<std::string, std::string, std::less<>> environment = {}) {
    environment.emplace("HOME", h.home().string());
    h.processes().add(pid, 1, "/usr/bin/node", {"node", "/usr/local/bin/codex"}, cwd,
                      opened.secondsSince1970);
    h.processes().processes[pid].environment = environment;
    return {pid, ProcessIdentity{pid, h.processes().processes[pid].status->startTicks.value(),
                                 AppHarness::pidNamespace}};
}

// One Codex turn in `cwd`, its events naming `process` (none: as from a sandbox of its own).
void codexTurn(AppHarness &h, const std::string &session, std::optional<ProcessIdentity> process,
               const std::string &cwd = "/src/work") {
    for (const char *event : {"SessionStart", "UserPromptSubmit", "Stop"}) {
        h.listener()->deliver(AgentKind::codex,
                              R"({"hook_event_name":")" + std::string(event) + R"(","session_id":")" +
                                  session + R"(","cwd":")" + cwd + R"("})",
                              process);
    }
    h.runPending();
}

// Codex connected a day ago and its hooks approved an hour ago, so a Codex opened since runs them.
void codexConnected(AppHarness &h) {
    connectedEarlier(h, AgentKind::codex, h.now() - 86400);
    approveCodexHooks(h, h.now() - 3600);
}

// The given processes' interfaces at `share` of a core for `seconds`, a pass every 10 s.
void spend(AppHarness &h, const std::vector<platform::ProcessID> &pids, TimeInterval seconds,
           double share = 0.08) {
    for (TimeInterval spent = 0; spent < seconds; spent += 10) {
        for (const platform::ProcessID pid : pids) {
            h.processes().processes[pid].status->cpuSeconds += share * 10;
        }
        h.advance(10);
    }
}

/// Another Codex process in /src/work whose own hooks cannot report, each way that comes about.
struct SilentCodex {
    const char *name;
    std::function<OpenedAgent(AppHarness &)> other;
};
const std::vector<SilentCodex> &silentCodexes() {
    static const std::vector<SilentCodex> all = {
        {"started with CODEX_HOME naming a folder without our hooks",
         [](AppHarness &h) {
             return openCodexAs(h, 110, h.now() - 5, "/src/work", {{"CODEX_HOME", "/srv/codex"}});
         }},
        {"opened before Codex was connected",
         [](AppHarness &h) { return openCodexAs(h, 110, h.now() - 2 * 86400); }},
    };
    return all;
}

} // namespace

TEST(AppModelFinishedAgents, ADoneSessionSpeaksOnlyForTheProcessItsEventsCameFrom) {
    // A Codex session in /src/work finished its turn; another Codex process in the same folder, whose
    // own hooks cannot report, works through a long turn at 8 % of a core: only the CPU tells.
    for (const SilentCodex &c : silentCodexes()) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("afterWorkLinger", 60);
        codexConnected(h);
        const OpenedAgent hooked = openCodexAs(h, 100, h.now() - 5);
        const OpenedAgent other = c.other(h);
        AppModel &model = h.start();
        codexTurn(h, "new", hooked.identity);
        ASSERT_EQ(model.tracker().sessions().at("codex:new").state, AgentState::done);

        // Past the linger of the finished turn, the other process's turn still holds the lock, the
        // hooked one's repainting adds nothing.
        spend(h, {hooked.pid, other.pid}, 70);
        for (int step = 0; step < 6; ++step) {
            spend(h, {hooked.pid, other.pid}, 10);
            SCOPED_TRACE(step);
            ASSERT_TRUE(keepAwakeHeld(h));
            ASSERT_EQ(model.decision().reason, Reason::of(Reason::Kind::agentWorking));
        }
        ASSERT_TRUE(row(model, AgentKind::codex));
        EXPECT_EQ(row(model, AgentKind::codex)->status, AgentStatus::working);

        // Once the other process goes, the finished session's own process lets the computer sleep.
        h.processes().remove(other.pid);
        spend(h, {hooked.pid}, 20);
        EXPECT_FALSE(keepAwakeHeld(h));
        EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
    }
}

TEST(AppModelFinishedAgents, ASessionWhoseEventsNamedNoProcessSpeaksOnlyForTheOneThatCouldHaveSentThem) {
    // Claude Code in a sandbox of its own: its hook tool cannot name it, and the listener's search
    // found nothing. Its turn in /src/work ended; the process below repaints at 8 % of a core.
    const auto openClaude = [](AppHarness &h, platform::ProcessID pid, Date opened,
                               const std::string &cwd = "/src/work") {
        h.processes().add(pid, 1, "/usr/bin/claude", {"claude"}, cwd, opened.secondsSince1970);
        h.processes().processes[pid].environment = {{"HOME", h.home().string()}};
        return OpenedAgent{pid, ProcessIdentity{pid, h.processes().processes[pid].status->startTicks.value(),
                                                AppHarness::pidNamespace}};
    };
    const auto claudeEvent = [](AppHarness &h, const char *event, const std::string &session,
                                std::optional<ProcessIdentity> process,
                                const std::string &cwd = "/src/work") {
        h.listener()->deliver(AgentKind::claude,
                              R"({"hook_event_name":")" + std::string(event) + R"(","session_id":")" +
                                  session + R"(","cwd":")" + cwd + R"("})",
                              process);
    };
    const auto turn = [&](AppHarness &h, const std::string &session, std::optional<ProcessIdentity> process) {
        for (const char *event : {"SessionStart", "UserPromptSubmit", "Stop"}) {
            claudeEvent(h, event, session, process);
        }
        h.runPending();
    };
    struct Case {
        const char *name;
        /// Opens the processes and lets the events come; gives the process that repaints.
        std::function<OpenedAgent(AppHarness &)> setUp;
        bool keptAwake;
    };
    const Case cases[] = {
        {"the one process in the folder that loaded the hooks sent them",
         [&](AppHarness &h) {
             const OpenedAgent process = openClaude(h, 400, h.now() - 5);
             h.start();
             turn(h, "boxed", std::nullopt);
             return process;
         },
         false},
        {"the only process there started before the hooks were written",
         [&](AppHarness &h) {
             const OpenedAgent process = openClaude(h, 400, h.now() - 2 * 86400);
             h.start();
             turn(h, "boxed", std::nullopt);
             return process;
         },
         true},
        {"the one that loaded the hooks waits on the user in a session of its own elsewhere",
         [&](AppHarness &h) {
             const OpenedAgent process = openClaude(h, 400, h.now() - 5);
             h.start();
             claudeEvent(h, "UserPromptSubmit", "own", process.identity, "/src/other");
             claudeEvent(h, "PermissionRequest", "own", process.identity, "/src/other");
             turn(h, "boxed", std::nullopt);
             return process;
         },
         true},
        {"of two that loaded the hooks, the other's own session claims it",
         [&](AppHarness &h) {
             const OpenedAgent boxed = openClaude(h, 400, h.now() - 5);
             const OpenedAgent named = openClaude(h, 410, h.now() - 5);
             h.start();
             turn(h, "named", named.identity);
             turn(h, "boxed", std::nullopt);
             return boxed;
         },
         false},
        {"either of two that loaded the hooks could have sent them",
         [&](AppHarness &h) {
             const OpenedAgent process = openClaude(h, 400, h.now() - 5);
             openClaude(h, 410, h.now() - 5);
             h.start();
             turn(h, "boxed", std::nullopt);
             return process;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("afterWorkLinger", 60);
        h.settings().setNumber("waitingGrace", 30);
        connectedEarlier(h, AgentKind::claude, h.now() - 86400);
        const OpenedAgent process = c.setUp(h);
        ASSERT_EQ(h.model().tracker().sessions().at("claude:boxed").state, AgentState::done);
        spend(h, {process.pid}, 120);
        EXPECT_EQ(keepAwakeHeld(h), c.keptAwake);
        EXPECT_EQ(h.model().decision().reason,
                  Reason::of(c.keptAwake ? Reason::Kind::agentWorking : Reason::Kind::noAgentsWorking));
    }
}

TEST(AppModelFinishedAgents, ACodexStartedBeforeTheApprovalOfItsHooksAppearedCountsByItsCPU) {
    // Codex applies an approval only to the sessions that start after it: one opened after the
    // hooks were written that declined their review runs none of them to its end, whatever is
    // approved elsewhere later. Its 60-s turns at 12 % of a core are work.
    struct Case {
        const char *name;
        /// Before the controller starts: the files and the processes; gives the one that turns.
        std::function<platform::ProcessID(AppHarness &)> setUp;
        /// Once it runs, before the turn.
        std::function<void(AppHarness &)> meanwhile;
    };
    const auto openedBeforeTheApproval = [](AppHarness &h) { return openCodexAs(h, 100, h.now() - 300).pid; };
    const auto idle = [](AppHarness &h) { h.advance(20); };
    const Case cases[] = {
        {"approved in another session while Pelimor runs", openedBeforeTheApproval,
         [&](AppHarness &h) {
             idle(h);
             approveCodexHooks(h, h.now());
             idle(h);
         }},
        {"approved in another session before Pelimor started",
         [&](AppHarness &h) {
             const platform::ProcessID pid = openedBeforeTheApproval(h);
             approveCodexHooks(h, h.now() - 60);
             return pid;
         },
         idle},
        {"approved while Pelimor runs, then a session whose events named no process finished in its folder",
         openedBeforeTheApproval,
         [&](AppHarness &h) {
             idle(h);
             approveCodexHooks(h, h.now());
             idle(h);
             codexTurn(h, "boxed", std::nullopt);
             spend(h, {}, 70); // past the finished turn's linger
         }},
        {"approved, the approval gone when it opened, then approved again",
         [](AppHarness &h) {
             approveCodexHooks(h, h.now() - 3600);
             openCodexAs(h, 110, h.now() - 5); // opened since, unprompted: it reads the approval
             return platform::ProcessID{100};
         },
         [&](AppHarness &h) {
             idle(h);
             h.writeHomeFile(".codex/config.toml", "");
             setModificationDate(h.home() / ".codex/config.toml", h.now());
             idle(h);
             openCodexAs(h, 100, h.now());
             idle(h);
             approveCodexHooks(h, h.now());
             idle(h);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("afterWorkLinger", 60);
        connectedEarlier(h, AgentKind::codex, h.now() - 86400, false);
        const platform::ProcessID pid = c.setUp(h);
        AppModel &model = h.start();
        c.meanwhile(h);
        EXPECT_FALSE(keepAwakeHeld(h)) << "nothing works yet";

        spend(h, {pid}, 20, 0.12);
        int held = 0;
        for (int step = 0; step < 4; ++step) {
            spend(h, {pid}, 10, 0.12);
            held += keepAwakeHeld(h) && model.decision().reason == Reason::of(Reason::Kind::agentWorking);
        }
        EXPECT_EQ(held, 4) << "of 4 samples in the turn";
    }
}

TEST(AppModelFinishedAgents, ACodexOpenedOnceTheApprovalWasSeenWaitsUnprompted) {
    // The approval appears while Pelimor runs, the Codex that declined the review still open; a Codex
    // opened after it, never prompted, lets the computer sleep however long its interface repaints.
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    connectedEarlier(h, AgentKind::codex, h.now() - 86400, false);
    openCodexAs(h, 100, h.now() - 300);
    AppModel &model = h.start();
    h.advance(20);
    approveCodexHooks(h, h.now());
    h.advance(20);
    const OpenedAgent opened = openCodexAs(h, 110, h.now());
    for (int step = 0; step < 30; ++step) {
        spend(h, {opened.pid}, 10, 0.05);
        if (step >= 2) {
            SCOPED_TRACE(step);
            ASSERT_FALSE(keepAwakeHeld(h));
            ASSERT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
        }
    }
}

TEST(AppModelFinishedAgents, ASessionWaitingOnTheUserCoversOnlyTheProcessItsEventsCameFrom) {
    // A Codex session in /src/work asks the user and waits past the waiting grace; another Codex
    // process in the same folder, whose own hooks cannot report, works through a long turn at 10 %
    // of a core: only the CPU tells.
    for (const SilentCodex &c : silentCodexes()) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("afterWorkLinger", 60);
        h.settings().setNumber("waitingGrace", 60);
        codexConnected(h);
        const OpenedAgent hooked = openCodexAs(h, 100, h.now() - 5);
        const OpenedAgent other = c.other(h);
        AppModel &model = h.start();
        for (const char *event : {"SessionStart", "UserPromptSubmit", "PermissionRequest"}) {
            h.listener()->deliver(AgentKind::codex,
                                  R"({"hook_event_name":")" + std::string(event) +
                                      R"(","session_id":"asks","cwd":"/src/work"})",
                                  hooked.identity);
        }
        h.runPending();
        ASSERT_EQ(model.tracker().sessions().at("codex:asks").state, AgentState::waitingOnUser);

        // Past the waiting grace, the other process's turn holds the lock.
        spend(h, {hooked.pid, other.pid}, 70, 0.10);
        int held = 0;
        for (int step = 0; step < 6; ++step) {
            spend(h, {hooked.pid, other.pid}, 10, 0.10);
            held += keepAwakeHeld(h) && model.decision().reason == Reason::of(Reason::Kind::agentWorking);
        }
        EXPECT_EQ(held, 6) << "of 6 samples in the turn";

        // Once it goes, the waiting session's own process is given up on as before.
        h.processes().remove(other.pid);
        spend(h, {hooked.pid}, 20, 0.10);
        EXPECT_FALSE(keepAwakeHeld(h));
    }
}
