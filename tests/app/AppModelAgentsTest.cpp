#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentSetupGuide.h"
#include "tests/app/support/AgentHookFiles.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;
using Error = AppModel::AppError;

namespace {

std::vector<AgentKind> agentsOf(const std::vector<AppModel::AgentHookRow> &rows, bool installed) {
    std::vector<AgentKind> agents;
    for (const auto &row : rows) {
        if (row.installed == installed) {
            agents.push_back(row.agent);
        }
    }
    return agents;
}

const AppModel::AgentHookRow &rowOf(AppModel &model, AgentKind agent) {
    for (const auto &row : model.hookRows()) {
        if (row.agent == agent) {
            return row;
        }
    }
    throw std::logic_error("no row for the agent");
}

/// A Claude Code file whose only entry is Pelimor's, for Stop alone, running `tool`: outdated.
std::string outdatedClaudeFile(const fs::path &tool) {
    return R"({"hooks":{"Stop":[{"hooks":[{"command":"')" + tool.string() +
           R"(' claude","type":"command"}]}]}})";
}

/// What the hook intake does at an agent's first event after its hooks were written.
// The agent's first hook event, handed over by the listener as an accepted request is.
void hookEventArrives(AppHarness &h, AgentKind agent) {
    ASSERT_NE(h.listener(), nullptr);
    h.listener()->deliver(agent, R"({"hook_event_name":"SessionStart","session_id":"first-event"})");
    h.runPending();
}

TEST(AppModelAgents, ConnectAllConnectsOnlyDetectedAgentsAndResetsTheirSetup) {
    AppHarness h;
    h.installHookTool();
    // Claude Code and Codex are here (their folders exist; Codex's file holds another tool's hook);
    // Gemini CLI's folder holds none of its markers; Cursor is absent.
    fs::create_directories(h.home() / ".claude");
    const std::string othersHook = R"({"hooks":{"Stop":[{"hooks":[{"command":"notify-send done"}]}]}})";
    h.writeHomeFile(".codex/hooks.json", othersHook);
    fs::create_directories(h.home() / ".gemini");
    h.settings().setStringArray("hooksVerified", {"claude", "gemini"});
    h.settings().setStringArray("setupDismissed", {"codex"});
    h.settings().setDictionary("hooksWrittenAt", QVariantMap{{"codex", 1.0}});
    AppModel &model = h.start();
    EXPECT_EQ(model.connectedCount(), 0);

    h.advance(30);
    model.connectAll();

    EXPECT_EQ(agentsOf(model.hookRows(), true),
              (std::vector<AgentKind>{AgentKind::claude, AgentKind::codex}));
    EXPECT_EQ(model.connectedCount(), 2);
    EXPECT_TRUE(installerOf(h, AgentKind::codex).isCurrent());
    EXPECT_TRUE(installerOf(h, AgentKind::codex).hasOtherHooks()) << "the other tool's hook stays";
    EXPECT_FALSE(fs::exists(h.home() / ".gemini/settings.json"));
    EXPECT_FALSE(fs::exists(h.home() / ".cursor"));

    // Connecting starts each agent's setup afresh, and the other agents' marks stay.
    EXPECT_EQ(model.verifiedAgents(), std::set<AgentKind>{AgentKind::gemini});
    EXPECT_TRUE(model.setupDismissed().empty());
    EXPECT_EQ(model.hooksWrittenAt(),
              (std::map<AgentKind, Date>{{AgentKind::claude, h.now()}, {AgentKind::codex, h.now()}}));
    EXPECT_EQ(h.settings().stringArray("hooksVerified"), std::vector<std::string>{"gemini"});
    EXPECT_EQ(h.settings().stringArray("setupDismissed"), std::vector<std::string>{});
    EXPECT_FALSE(model.error());
}

TEST(AppModelAgents, HookRowsNameEveryAgentsFileFromTheHomeFolder) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".cursor");
    AppModel &model = h.start();

    const std::vector<std::pair<AgentKind, std::string>> expected = {
        {AgentKind::claude, "~/.claude/settings.json"},
        {AgentKind::codex, "~/.codex/hooks.json"},
        {AgentKind::gemini, "~/.gemini/settings.json"},
        {AgentKind::cursor, "~/.cursor/hooks.json"},
        {AgentKind::copilot, "~/.copilot/hooks/pelimor.json"},
        {AgentKind::qwen, "~/.qwen/settings.json"},
        {AgentKind::droid, "~/.factory/hooks.json"},
        {AgentKind::antigravity, "~/.gemini/config/hooks.json"},
    };
    ASSERT_EQ(model.hookRows().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(model.hookRows()[i].agent, expected[i].first);
        EXPECT_EQ(model.hookRows()[i].configPath, expected[i].second);
        EXPECT_FALSE(model.hookRows()[i].installed);
        EXPECT_EQ(model.hookRows()[i].detected, expected[i].first == AgentKind::cursor);
    }
}

TEST(AppModelAgents, HookRowsAreAnnouncedOnlyWhenTheFilesStateChanged) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    AppModel &model = h.start();
    QSignalSpy announced(&model, &AppModel::hookRowsChanged);

    model.refreshInstallState();
    model.refreshInstallState();
    EXPECT_EQ(announced.count(), 0) << "nothing changed on disk";

    model.connect(AgentKind::claude);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(rowOf(model, AgentKind::claude).installed);
    model.refreshInstallState();
    EXPECT_EQ(announced.count(), 1);

    fs::create_directories(h.home() / ".codex");
    model.refreshInstallState();
    EXPECT_EQ(announced.count(), 2) << "a newly detected agent";
    EXPECT_TRUE(rowOf(model, AgentKind::codex).detected);
}

TEST(AppModelAgents, WithoutAnExecutableHookToolNoAgentCanBeShownConnectedOrRevealed) {
    const std::vector<std::pair<const char *, std::function<void(const fs::path &)>>> tools = {
        {"missing", [](const fs::path &) {}},
        {"not executable", [](const fs::path &tool) { TempFolder::write(tool, "#!/bin/sh\n"); }},
        {"a folder", [](const fs::path &tool) { fs::create_directories(tool); }},
    };
    for (const auto &[what, makeTool] : tools) {
        SCOPED_TRACE(what);
        AppHarness h;
        makeTool(h.services().hookToolPath);
        fs::create_directories(h.home() / ".claude");
        AppModel &model = h.start();

        EXPECT_TRUE(model.hookRows().empty());
        model.connect(AgentKind::claude);
        model.connectAll();
        model.revealHooksFile(AgentKind::claude);
        EXPECT_FALSE(fs::exists(h.home() / ".claude/settings.json"));
        EXPECT_EQ(h.journal().count("reveal " + (h.home() / ".claude/settings.json").string()), 0);
        EXPECT_FALSE(model.error());
    }
}

TEST(AppModelAgents, ARefusedFileBecomesTheAgentsErrorAndStaysAsItWas) {
    AppHarness h;
    h.installHookTool();
    h.writeHomeFile(".gemini/installation_id", "1");
    // Not strict JSON: writing it back would lose the user's comment.
    const std::string broken = "{\n  // mine\n  \"theme\": \"dark\",\n}\n";
    h.writeHomeFile(".gemini/settings.json", broken);
    AppModel &model = h.start();

    model.connect(AgentKind::gemini);
    const Error refused{
        Error::Source::forAgent(AgentKind::gemini),
        "Gemini CLI's ~/.gemini/settings.json is not valid JSON, so Pelimor left it unchanged."};
    EXPECT_EQ(model.error(), refused);
    EXPECT_EQ(h.homeFile(".gemini/settings.json"), broken);
    EXPECT_FALSE(fs::exists(h.home() / ".gemini/settings.json.pelimor-backup"));
    EXPECT_FALSE(rowOf(model, AgentKind::gemini).installed);
    EXPECT_FALSE(model.hooksWrittenAt().contains(AgentKind::gemini));

    // Another agent's success leaves the error alone; this agent's successful disconnect clears it.
    model.disconnect(AgentKind::claude);
    EXPECT_EQ(model.error(), refused);
    h.writeHomeFile(".gemini/settings.json", R"({"theme":"dark"})");
    model.disconnect(AgentKind::gemini);
    EXPECT_FALSE(model.error());

    // Connecting again clears the error before it tries.
    h.writeHomeFile(".gemini/settings.json", broken);
    model.connect(AgentKind::gemini);
    ASSERT_EQ(model.error(), refused);
    h.writeHomeFile(".gemini/settings.json", R"({"theme":"dark"})");
    model.connect(AgentKind::gemini);
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(rowOf(model, AgentKind::gemini).installed);

    // Connecting all clears any agent's error first, and no other kind of error.
    h.writeHomeFile(".gemini/settings.json", broken);
    model.connect(AgentKind::gemini);
    ASSERT_EQ(model.error(), refused);
    model.connectAll();
    EXPECT_EQ(model.error(), refused) << "tried again, refused again";
    h.writeHomeFile(".gemini/settings.json", R"({"theme":"dark"})");
    const Error listener{Error::Source::of(Error::Source::Kind::listener), "port taken"};
    model.setError(listener);
    model.connectAll();
    EXPECT_EQ(model.error(), listener);
    EXPECT_TRUE(rowOf(model, AgentKind::gemini).installed);
}

TEST(AppModelAgents, StartUpRepairsOutdatedHooksUnlessAnotherCopyOwnsThemOrThisOneIsPassingThrough) {
    struct Case {
        const char *what;
        bool otherCopy = false;
        bool otherCopyGone = false;
        std::string applicationPath = "/opt/pelimor/bin/pelimor";
        bool repaired = true;
        bool toolMissing = false;
    };
    const std::vector<Case> cases = {
        {.what = "our own outdated hooks"},
        {.what = "another copy's hooks, while that copy is installed", .otherCopy = true, .repaired = false},
        {.what = "another copy's hooks, that copy removed", .otherCopy = true, .otherCopyGone = true},
        {.what = "run from a self-mounting package",
         .applicationPath = "/tmp/.mount_PelimoXk2b9Q/usr/bin/pelimor",
         .repaired = false},
        {.what = "run from the temporary folder",
         .applicationPath = (fs::temp_directory_path() / "Pelimor-1.0/bin/pelimor").string(),
         .repaired = false},
        {.what = "a removed copy's hooks, run from the temporary folder",
         .otherCopy = true,
         .otherCopyGone = true,
         .applicationPath = (fs::temp_directory_path() / "Pelimor-1.0/bin/pelimor").string(),
         .repaired = false,
         .toolMissing = true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness h;
        h.installHookTool();
        h.services().applicationPath = c.applicationPath;
        fs::path tool = h.services().hookToolPath;
        if (c.otherCopy) {
            tool = h.installOtherHookTool();
            if (c.otherCopyGone) {
                fs::remove(tool);
            }
        }
        const std::string outdated = outdatedClaudeFile(tool);
        h.writeHomeFile(".claude/settings.json", outdated);
        h.settings().setStringArray("hooksVerified", {"claude"});
        AppModel &model = h.start();

        EXPECT_TRUE(rowOf(model, AgentKind::claude).installed);
        EXPECT_EQ(rowOf(model, AgentKind::claude).toolMissing, c.toolMissing);
        if (c.repaired) {
            EXPECT_TRUE(installerOf(h, AgentKind::claude).isCurrent());
            EXPECT_TRUE(model.verifiedAgents().empty()) << "new hooks need a new first event";
            EXPECT_EQ(model.hooksWrittenAt().at(AgentKind::claude), h.now());
            EXPECT_EQ(h.settings().stringArray("hooksVerified"), std::vector<std::string>{});
        } else {
            EXPECT_EQ(h.homeFile(".claude/settings.json"), outdated);
            EXPECT_EQ(model.verifiedAgents(), std::set<AgentKind>{AgentKind::claude});
        }
    }
}

// Hooks that run a removed copy of the tool do nothing at all, so they cannot wait for someone to open
// the agent list: the next process scan repairs them.
TEST(AppModelAgents, HooksOfARemovedCopyAreRepairedAtTheNextProcessScan) {
    AppHarness h;
    h.installHookTool();
    const fs::path otherCopy = h.installOtherHookTool();
    const std::string othersHooks = outdatedClaudeFile(otherCopy);
    h.writeHomeFile(".claude/settings.json", othersHooks);
    h.settings().setStringArray("hooksVerified", {"claude"});
    AppModel &model = h.start();
    ASSERT_EQ(h.homeFile(".claude/settings.json"), othersHooks) << "the other copy is there and owns them";

    h.advance(8);
    EXPECT_EQ(h.homeFile(".claude/settings.json"), othersHooks) << "nothing changed, nothing written";

    fs::remove(otherCopy);
    h.advance(2);
    EXPECT_TRUE(installerOf(h, AgentKind::claude).isCurrent());
    EXPECT_FALSE(rowOf(model, AgentKind::claude).toolMissing);
    EXPECT_EQ(model.hooksWrittenAt().at(AgentKind::claude), h.now());
    EXPECT_TRUE(model.verifiedAgents().empty()) << "new hooks need a new first event";
}

TEST(AppModelAgents, CodexsApprovalStepIsPendingUntilSeenOrDismissed) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".codex");
    fs::create_directories(h.home() / ".claude");
    AppModel &model = h.start();

    model.connect(AgentKind::claude);
    model.connect(AgentKind::codex);
    const Date written = h.now();
    EXPECT_EQ(model.connectedCount(), 2);
    ASSERT_EQ(model.setupStatus().size(), 1u) << "Claude Code has no finishing steps";
    const AgentSetupGuide::StepStatus waiting{AgentSetupGuide::steps(AgentKind::codex).at(0), false,
                                              "Pelimor doesn't see the approval yet."};
    EXPECT_EQ(model.pendingSetup(), (std::vector<AppModel::PendingSetup>{{AgentKind::codex, {waiting}}}));

    // Codex records the approval of every entry; the next process-scan step of a pass sees it.
    const AgentHookInstaller codex = installerOf(h, AgentKind::codex);
    h.writeHomeFile(".codex/config.toml", codexApprovals(codex));
    setModificationDate(h.home() / ".codex/config.toml", written + 5);
    h.advance(10);
    EXPECT_TRUE(model.pendingSetup().empty());
    EXPECT_TRUE(model.setupStatus().at(AgentKind::codex).at(0).done);

    // Written again: the old approval predates the new hooks. Dismissing the steps hides them.
    h.advance(60);
    model.connect(AgentKind::codex);
    ASSERT_EQ(model.pendingSetup().size(), 1u);
    model.setSetupDismissed({AgentKind::codex});
    model.saveSetupState();
    EXPECT_TRUE(model.pendingSetup().empty());

    // Reconnecting brings them back; a hook event does not end them, as it may come from an older
    // session running an earlier copy's approved commands.
    model.connect(AgentKind::codex);
    ASSERT_EQ(model.pendingSetup().size(), 1u);
    hookEventArrives(h, AgentKind::codex);
    EXPECT_EQ(h.settings().stringArray("hooksVerified"), std::vector<std::string>{"codex"});
    h.advance(10);
    EXPECT_EQ(model.pendingSetup().size(), 1u);
    EXPECT_FALSE(model.setupStatus().at(AgentKind::codex).at(0).done);
}

TEST(AppModelAgents, CodexHooksRewrittenInTheGuardedFormAskForItsApprovalAgain) {
    AppHarness h;
    h.installHookTool();
    // As an earlier version wrote them, with the tool first; Codex approved them and reported in.
    const AgentHookInstaller codex = installerOf(h, AgentKind::codex);
    codex.install();
    std::string hooks = h.homeFile(".codex/hooks.json").value_or("");
    const std::string tool = "'" + h.services().hookToolPath.string() + "'";
    const std::string guard = "[ -x " + tool + " ] || exit 0; exec ";
    for (std::size_t at; (at = hooks.find(guard)) != std::string::npos;) {
        hooks.erase(at, guard.size());
    }
    h.writeHomeFile(".codex/hooks.json", hooks);
    ASSERT_FALSE(codex.isCurrent());
    h.writeHomeFile(".codex/config.toml", codexApprovals(codex));
    setModificationDate(h.home() / ".codex/config.toml", h.now() - 3600);
    h.settings().setStringArray("hooksVerified", {"codex"});

    AppModel &model = h.start();
    EXPECT_TRUE(codex.isCurrent()) << "repaired at start";
    // Codex trusts a hook by its command text: the approval of the old text does not carry over.
    ASSERT_EQ(model.pendingSetup().size(), 1u);
    EXPECT_EQ(model.pendingSetup().at(0).agent, AgentKind::codex);
    EXPECT_FALSE(model.setupStatus().at(AgentKind::codex).at(0).done);
}

TEST(AppModelAgents, TheSetupStateSurvivesARestart) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".codex");
    fs::create_directories(h.home() / ".qwen");
    AppModel &model = h.start();
    model.connect(AgentKind::codex);
    const Date codexWritten = h.now();
    h.advance(90.5);
    model.connect(AgentKind::qwen);
    hookEventArrives(h, AgentKind::qwen);
    model.setSetupDismissed({AgentKind::codex});
    model.saveSetupState();

    // Seconds since 1970, as floating-point numbers keyed by raw value.
    const auto stored = h.settings().values.at("hooksWrittenAt").toMap();
    EXPECT_EQ(stored.value("codex").typeId(), QMetaType::Double);
    EXPECT_EQ(stored.value("codex").toDouble(), codexWritten.secondsSince1970);

    AppModel &again = h.restart();
    EXPECT_EQ(again.verifiedAgents(), std::set<AgentKind>{AgentKind::qwen});
    EXPECT_EQ(again.setupDismissed(), std::set<AgentKind>{AgentKind::codex});
    EXPECT_EQ(again.hooksWrittenAt(), (std::map<AgentKind, Date>{{AgentKind::codex, codexWritten},
                                                                 {AgentKind::qwen, codexWritten + 90.5}}));
    EXPECT_TRUE(again.pendingSetup().empty());

    // Disconnecting clears both marks again and stamps the time too.
    again.disconnect(AgentKind::qwen);
    again.disconnect(AgentKind::codex);
    EXPECT_TRUE(again.verifiedAgents().empty());
    EXPECT_TRUE(again.setupDismissed().empty());
    EXPECT_EQ(again.hooksWrittenAt().at(AgentKind::codex), h.now());
    EXPECT_EQ(again.connectedCount(), 0);
}

TEST(AppModelAgents, ConnectableRowsAreTheDetectedOnesWithoutHooks) {
    AppHarness h;
    h.installHookTool();
    for (const char *folder : {".claude", ".codex", ".cursor"}) {
        fs::create_directories(h.home() / folder);
    }
    AppModel &model = h.start();
    model.connect(AgentKind::claude);

    std::vector<AgentKind> connectable;
    for (const auto &row : model.connectableRows()) {
        EXPECT_FALSE(row.installed);
        connectable.push_back(row.agent);
    }
    EXPECT_EQ(connectable, (std::vector<AgentKind>{AgentKind::codex, AgentKind::cursor}));
}

TEST(AppModelAgents, TheAgentsFileIsRevealedWhetherOrNotItExists) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    model.revealHooksFile(AgentKind::copilot);
    EXPECT_EQ(h.journal().count("reveal " + (h.home() / ".copilot/hooks/pelimor.json").string()), 1);
}

TEST(AppModelAgents, TheAppStoreEditionAsksForEachFolderBeforeWritingAndNotBeforeRemoving) {
    AppHarness h(AppHarness::Options{.edition = Edition::appStore});
    h.installHookTool();
    fs::create_directories(h.home() / ".cursor");
    AppModel &model = h.start();

    // Nothing is granted yet: no agent shows as present, and every one can be connected.
    EXPECT_EQ(model.connectableRows().size(), 8u);
    EXPECT_TRUE(h.folderChooser().requests.empty());

    // Refused: no error, nothing written.
    h.folderChooser().answer = [](const FolderChoosing::Request &) { return std::optional<fs::path>(); };
    model.connect(AgentKind::claude);
    ASSERT_EQ(h.folderChooser().requests.size(), 1u);
    EXPECT_EQ(h.folderChooser().requests[0].message,
              "Pelimor needs access to .claude to connect Claude Code. Click Allow.");
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(fs::exists(h.home() / ".claude/settings.json"));

    // Allowed: written, and the folder stays granted across a restart.
    h.folderChooser().answer = [](const FolderChoosing::Request &request) {
        return std::optional<fs::path>(request.folder);
    };
    model.connect(AgentKind::claude);
    EXPECT_TRUE(rowOf(model, AgentKind::claude).installed);
    EXPECT_TRUE(rowOf(model, AgentKind::claude).detected);
    AppModel &again = h.restart();
    EXPECT_TRUE(rowOf(again, AgentKind::claude).installed);

    // Connecting all tries every agent without hooks, detected or not; removing asks nothing.
    h.folderChooser().requests.clear();
    again.connectAll();
    EXPECT_EQ(h.folderChooser().requests.size(), 7u);
    EXPECT_EQ(again.connectedCount(), 8);
    h.folderChooser().requests.clear();
    again.disconnect(AgentKind::claude);
    EXPECT_TRUE(h.folderChooser().requests.empty());
    EXPECT_FALSE(rowOf(again, AgentKind::claude).installed);
}

TEST(AppModelAgents, TheAppStoreEditionRepairsHooksOnlyInGrantedFolders) {
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted ? "granted" : "not granted");
        AppHarness h(AppHarness::Options{.edition = Edition::appStore});
        h.installHookTool();
        const std::string outdated = outdatedClaudeFile(h.services().hookToolPath);
        h.writeHomeFile(".claude/settings.json", outdated);
        if (granted) {
            const std::string folder = (h.home() / ".claude").string();
            h.settings().setDictionary(
                FolderAccess::defaultsKey,
                QVariantMap{{QString::fromStdString(folder), QByteArray::fromStdString(folder)}});
        }
        h.start();
        EXPECT_EQ(h.homeFile(".claude/settings.json") == outdated, !granted);
        EXPECT_TRUE(h.folderChooser().requests.empty());
    }
}

/// Another program holding the agent's file open for writing, as an agent or editor in the middle of a
/// slow save does: no read lease can be had on the file, and the installer waits for it.
class WriterHoldingFile {
public:
    explicit WriterHoldingFile(const fs::path &file) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        pid_ = startChild({"/bin/sh", "-c", "exec 3>>\"$1\" && echo holding && exec sleep 600", "sh", file},
                          {.output = ready[1]});
        ::close(ready[1]);
        const auto line = firstLine(ready[0], std::chrono::seconds(20));
        ::close(ready[0]);
        if (line != "holding") {
            stopChild(pid_);
            throw std::runtime_error("the writer did not open the file");
        }
    }
    ~WriterHoldingFile() { release(); }
    WriterHoldingFile(const WriterHoldingFile &) = delete;
    WriterHoldingFile &operator=(const WriterHoldingFile &) = delete;

    void release() {
        stopChild(pid_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The installer waits while another program writes the agent's file; the window must not wait with
// it. The main thread goes on with its work while the installer waits, and the installer's answer,
// here that it gave up, comes back to the main thread as the agent's error.
TEST(AppModelAgents, TheMainThreadGoesOnWhileAWriterHoldsTheAgentsFile) {
    AppHarness h;
    h.installHookTool();
    h.writeHomeFile(".claude/settings.json", R"({"model": "opus"})");
    const auto worker = std::make_shared<WorkerThread>(h.services().queue);
    h.services().hookWork = worker;
    AppModel &model = h.start();
    // The agents' files are read on the worker from start-up on.
    ASSERT_TRUE(eventually([&] {
        h.runPending();
        return !model.hookRows().empty();
    }));
    WriterHoldingFile writer(h.home() / ".claude/settings.json");
    QSignalSpy working(&model, &AppModel::hookWorkChanged);

    std::optional<bool> waitingWhenAnswered;
    h.queue().post([&] {
        waitingWhenAnswered = !model.error() && !installerOf(h, AgentKind::claude).isInstalled() &&
                              model.hookWork() == std::map<AgentKind, AppModel::HookWork>{
                                                      {AgentKind::claude, AppModel::HookWork::connecting}};
    });
    model.connect(AgentKind::claude);
    EXPECT_TRUE(worker->started());
    ASSERT_TRUE(eventually([&] {
        h.runPending();
        return waitingWhenAnswered.has_value();
    }));
    EXPECT_TRUE(*waitingWhenAnswered) << "the main thread answered only once the installer was done";
    EXPECT_EQ(working.count(), 1);

    ASSERT_TRUE(eventually([&] {
        h.runPending();
        return model.error().has_value();
    }));
    EXPECT_EQ(model.error()->message, "Claude Code's ~/.claude/settings.json is open for writing in another "
                                      "program, so Pelimor left it unchanged.");
    EXPECT_EQ(h.homeFile(".claude/settings.json"), R"({"model": "opus"})");
    EXPECT_TRUE(model.hookWork().empty());
    EXPECT_EQ(working.count(), 2);

    // The writer is done: connecting again writes the hooks and clears the error.
    writer.release();
    model.connect(AgentKind::claude);
    ASSERT_TRUE(eventually([&] {
        h.runPending();
        return rowOf(model, AgentKind::claude).installed;
    }));
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(installerOf(h, AgentKind::claude).isCurrent());
}

// The welcome starts watching the agents it connected: Agent mode goes on once the outcome arrives,
// not at the click, and stays off when nothing could be connected.
TEST(AppModelAgents, TheWelcomesConnectTurnsAgentModeOnOnceAnAgentIsConnected) {
    struct Case {
        const char *name;
        std::string settings;
        bool all;
        bool agentOn;
    };
    const Case cases[] = {
        {"one agent", R"({"model": "opus"})", false, true},
        {"every agent found", R"({"model": "opus"})", true, true},
        {"a file the installer refuses", "{not json", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.installHookTool();
        h.writeHomeFile(".claude/settings.json", c.settings);
        AppModel &model = h.start();
        ASSERT_FALSE(model.agentOn());
        h.hookWork().hold = true;
        if (c.all) {
            model.connectAllFromWelcome();
        } else {
            model.connectFromWelcome(AgentKind::claude);
        }
        EXPECT_FALSE(model.agentOn()) << "not before the outcome";
        h.hookWork().finish();
        EXPECT_EQ(model.agentOn(), c.agentOn);
        EXPECT_EQ(model.error().has_value(), !c.agentOn);
    }
}

/// The worker thread with the work of every job given while `throwing` replaced by a fault that
/// escapes it.
class ThrowingWorker final : public BackgroundWork {
public:
    explicit ThrowingWorker(std::shared_ptr<MainQueue> queue) : thread_(std::move(queue)) {}

    bool throwing = false;

    void submit(Job job, Failure failed) override {
        if (!throwing) {
            thread_.submit(std::move(job), std::move(failed));
            return;
        }
        thread_.submit([]() -> std::function<void()> { throw std::runtime_error("out of memory"); },
                       std::move(failed));
    }

private:
    WorkerThread thread_;
};

// A job that throws (a fault; an installer's refusal comes back as its outcome) still answers: the
// agent is no longer shown at work and the user sees what went wrong.
TEST(AppModelAgents, AWriteWhoseJobThrowsStillAnswersAndEndsConnecting) {
    AppHarness h;
    h.installHookTool();
    h.writeHomeFile(".claude/settings.json", R"({"model": "opus"})");
    const auto worker = std::make_shared<ThrowingWorker>(h.services().queue);
    h.services().hookWork = worker;
    AppModel &model = h.start();
    ASSERT_TRUE(eventually([&] {
        h.runPending();
        return !model.hookRows().empty();
    }));
    worker->throwing = true;
    model.connect(AgentKind::claude);
    EXPECT_TRUE(eventually([&] {
        h.runPending();
        return model.hookWork().empty();
    })) << "still shown as Connecting…";
    ASSERT_TRUE(model.error());
    EXPECT_EQ(model.error()->message, "Claude Code: out of memory");
    EXPECT_FALSE(rowOf(model, AgentKind::claude).installed);

    // A read that threw holds up none after it.
    worker->throwing = false;
    h.writeHomeFile(".codex/hooks.json", "{}");
    model.refreshInstallState();
    EXPECT_TRUE(eventually([&] {
        h.runPending();
        return rowOf(model, AgentKind::codex).detected;
    }));
}

/// A worker thread that tells the test when its jobs start and end.
class ObservedWorker final : public BackgroundWork {
public:
    explicit ObservedWorker(std::shared_ptr<MainQueue> queue) : thread_(std::move(queue)) {}

    void submit(Job job, Failure failed) override {
        thread_.submit(
            [started = started, ended = ended, job = std::move(job)] {
                ++*started;
                auto answer = job();
                ++*ended;
                return answer;
            },
            std::move(failed));
    }

    const std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);

private:
    WorkerThread thread_;
};

// Quitting while the installer waits on a writer: the controller goes only once the write has ended,
// so the program never ends in the middle of one and the agent's file is left whole; nothing of the
// write is handed back to the controller that is gone.
TEST(AppModelAgents, QuittingWhileAWriteWaitsEndsItFirst) {
    AppHarness h;
    h.installHookTool();
    const std::string mine = R"({"model": "opus"})";
    h.writeHomeFile(".claude/settings.json", mine);
    auto worker = std::make_shared<ObservedWorker>(h.services().queue);
    const auto started = worker->started;
    const auto ended = worker->ended;
    h.services().hookWork = std::move(worker);
    AppModel &model = h.start();
    h.services().hookWork = nullptr; // the controller holds the one worker, and ends it when it goes
    // Start-up's read of the agents' files, and the first scan's read of their setup.
    ASSERT_TRUE(eventually([&] {
        h.runPending();
        return !model.hookRows().empty() && *ended == 2;
    }));
    const int before = *ended;
    WriterHoldingFile writer(h.home() / ".claude/settings.json");
    model.connect(AgentKind::claude);
    ASSERT_TRUE(eventually([&] { return *started == before + 1; }));
    ASSERT_EQ(*ended, before) << "the installer waits on the writer";

    h.stop();
    EXPECT_EQ(*ended, before + 1) << "the controller went before the write it started had ended";
    h.runPending();
    EXPECT_EQ(h.homeFile(".claude/settings.json"), mine);
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(h.home() / ".claude")) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"settings.json"}) << "nothing half-made is left beside it";
}

TEST(AppModelAgents, AWriteThatWaitsIsShownAndNoOtherStepTouchesThatAgentsFile) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    fs::create_directories(h.home() / ".codex");
    AppModel &model = h.start();
    h.hookWork().hold = true;
    using Work = std::map<AgentKind, AppModel::HookWork>;
    constexpr auto connecting = AppModel::HookWork::connecting;

    std::vector<std::string> finished;
    model.connect(AgentKind::claude,
                  [&] { finished.push_back("claude, " + std::to_string(model.connectedCount())); });
    EXPECT_EQ(model.hookWork(), (Work{{AgentKind::claude, connecting}}));
    EXPECT_FALSE(rowOf(model, AgentKind::claude).installed);
    EXPECT_TRUE(finished.empty()) << "what follows a connect waits for its outcome";

    // A second click, a disconnect and connecting all add nothing for Claude Code; Codex is queued.
    model.connect(AgentKind::claude);
    model.disconnect(AgentKind::claude);
    EXPECT_EQ(h.hookWork().waiting(), 1u);
    model.connectAll([&] { finished.push_back("all, " + std::to_string(model.connectedCount())); });
    EXPECT_EQ(h.hookWork().waiting(), 2u);
    EXPECT_EQ(model.hookWork(), (Work{{AgentKind::claude, connecting}, {AgentKind::codex, connecting}}));
    h.advance(10);
    EXPECT_EQ(h.hookWork().waiting(), 2u) << "passes write nothing meanwhile";

    h.hookWork().runOne();
    EXPECT_EQ(model.hookWork(), (Work{{AgentKind::codex, connecting}}));
    EXPECT_TRUE(rowOf(model, AgentKind::claude).installed);
    EXPECT_EQ(model.hooksWrittenAt().at(AgentKind::claude), h.now());
    h.hookWork().finish();
    EXPECT_TRUE(model.hookWork().empty());
    EXPECT_EQ(finished, (std::vector<std::string>{"claude, 1", "all, 2"}));

    model.disconnect(AgentKind::codex);
    EXPECT_EQ(model.hookWork(), (Work{{AgentKind::codex, AppModel::HookWork::disconnecting}}));
    EXPECT_TRUE(rowOf(model, AgentKind::codex).installed);
    h.hookWork().finish();
    EXPECT_FALSE(rowOf(model, AgentKind::codex).installed);
    EXPECT_TRUE(model.hookWork().empty());
}

// Outdated hooks are rewritten by the worker too. A repair waiting on a writer is not queued again by
// each refresh, and never undoes a disconnect the user asked for.
TEST(AppModelAgents, RepairsRunOneAtATimeAndNeverUndoADisconnect) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    h.hookWork().hold = true;
    const std::string outdated = outdatedClaudeFile(h.services().hookToolPath);

    // Repaired once, however often the state is refreshed meanwhile; then disconnected, in that order.
    h.writeHomeFile(".claude/settings.json", outdated);
    model.refreshInstallState();
    model.refreshInstallState();
    EXPECT_EQ(h.hookWork().waiting(), 1u);
    EXPECT_TRUE(model.hookWork().empty()) << "a repair is nothing the user asked for";
    model.disconnect(AgentKind::claude);
    h.hookWork().finish();
    EXPECT_FALSE(installerOf(h, AgentKind::claude).isInstalled());

    // Outdated hooks waiting to be disconnected are not rewritten by a refresh meanwhile.
    h.writeHomeFile(".claude/settings.json", outdated);
    model.disconnect(AgentKind::claude);
    model.refreshInstallState();
    EXPECT_EQ(h.hookWork().waiting(), 1u);
    h.hookWork().finish();
    EXPECT_FALSE(installerOf(h, AgentKind::claude).isInstalled());
    EXPECT_FALSE(rowOf(model, AgentKind::claude).installed);

    // A repair's outcome arrives like a connect's.
    h.writeHomeFile(".claude/settings.json", outdated);
    model.refreshInstallState();
    h.hookWork().finish();
    EXPECT_TRUE(installerOf(h, AgentKind::claude).isCurrent());
    EXPECT_EQ(model.hooksWrittenAt().at(AgentKind::claude), h.now());
}

// A write still waiting when the controller goes runs whole, and hands nothing back to it.
TEST(AppModelAgents, AWriteOutlivingTheControllerTouchesNothingOfIt) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    AppModel &model = h.start();
    h.hookWork().hold = true;
    model.connect(AgentKind::claude);
    h.stop();
    h.hookWork().finish();
    EXPECT_TRUE(installerOf(h, AgentKind::claude).isCurrent());
}

/// The files opened in the watched folders, as inotify reports them: who opens an agent's file, and
/// when, without standing in for the file system.
class FileOpens {
public:
    explicit FileOpens(const std::vector<fs::path> &folders)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("no inotify");
        }
        for (const fs::path &folder : folders) {
            const int watch = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
            if (watch < 0) {
                throw std::runtime_error("cannot watch " + folder.string());
            }
            folders_[watch] = folder;
        }
    }
    ~FileOpens() { ::close(fd_); }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    /// The files opened since the last call, in order.
    std::vector<std::string> take() {
        std::vector<std::string> opened;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if ((event->mask & IN_ISDIR) == 0 && event->len > 0) {
                    opened.push_back((folders_[event->wd] / event->name).string());
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opened;
    }

private:
    int fd_;
    std::map<int, fs::path> folders_;
};

// The icon, the listener's conclusions and the locks never wait for an agent's file, however large:
// the controller's main thread reads none, at start-up or after; the hook worker reads them, once
// for every refresh asked while it was busy, and the rows come when it is done.
TEST(AppModelAgents, NoAgentsFileIsReadOnTheMainThreadAtStartUpOrAfter) {
    AppHarness h;
    h.installHookTool();
    h.settings().setBool("agentOn", true);
    installerOf(h, AgentKind::claude).install();
    const AgentHookInstaller codex = installerOf(h, AgentKind::codex);
    codex.install();
    h.writeHomeFile(".codex/config.toml", codexApprovals(codex));
    h.writeHomeFile(".gemini/settings.json", R"({"theme":"dark"})");
    // Building Factory Droid's installer reads its settings to choose the file its hooks go in.
    h.writeHomeFile(".factory/settings.json",
                    R"({"hooks":{"Stop":[{"hooks":[{"command":"notify-send"}]}]}})");
    h.hookWork().hold = true;
    h.evidenceWork().hold = true;
    FileOpens opens({h.home() / ".claude", h.home() / ".codex", h.home() / ".gemini", h.home() / ".factory"});

    AppModel &model = h.start();
    EXPECT_EQ(h.passes(), 1) << "start-up ran to its first pass";
    EXPECT_TRUE(model.hookRows().empty()) << "the rows come with the worker's read";
    // The listener's events are concluded meanwhile, into the lock.
    h.listener()->deliver(AgentKind::claude,
                          R"({"hook_event_name":"UserPromptSubmit","session_id":"s1","cwd":"/src/shop"})");
    h.advance(1);
    EXPECT_TRUE(model.decision().keepAwake);
    EXPECT_EQ(h.assertions().held(SleepAssertion::keepAwakeType), 1);
    // Passes with a process scan, the Agents tab shown, Agent mode switched, a connect asked for.
    h.advance(10);
    model.refreshInstallState();
    model.refreshSetupStatus();
    model.connect(AgentKind::gemini);
    model.connectAll();
    model.revealHooksFile(AgentKind::claude);
    EXPECT_EQ(opens.take(), std::vector<std::string>{}) << "read on the main thread";
    EXPECT_EQ(h.hookWork().waiting(), 1u) << "the refreshes asked meanwhile wait for the read under way";

    h.hookWork().runOne();
    EXPECT_FALSE(opens.take().empty()) << "the watch sees the worker's reads";
    EXPECT_TRUE(rowOf(model, AgentKind::claude).installed);
    EXPECT_TRUE(rowOf(model, AgentKind::codex).installed);
    EXPECT_TRUE(model.setupStatus().at(AgentKind::codex).at(0).done);
    EXPECT_EQ(h.hookWork().waiting(), 1u) << "then one read for everything asked meanwhile";
    h.hookWork().runOne();
    EXPECT_EQ(h.hookWork().waiting(), 0u);
    opens.take();

    // Once the rows are known, a connect writes and reads on the worker too.
    model.connect(AgentKind::gemini);
    EXPECT_EQ(opens.take(), std::vector<std::string>{}) << "read on the main thread";
    h.hookWork().finish();
    EXPECT_TRUE(rowOf(model, AgentKind::gemini).installed);
    EXPECT_TRUE(installerOf(h, AgentKind::gemini).isCurrent());
}

// Codex applies an approval only to hooks as they are written; an older session still running an
// earlier copy's approved commands sends events while every new session runs none. So Codex's step
// and its hooks' state follow the approval in its configuration, not the first event.
TEST(AppModelAgents, CodexsHooksAreConfirmedByItsApprovalNotByAFirstEvent) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".codex");
    fs::create_directories(h.home() / ".gemini/tmp");
    h.writeHomeFile(".gemini/installation_id", "1");
    AppModel &model = h.start();
    model.connect(AgentKind::codex);
    model.connect(AgentKind::gemini);
    const Date written = h.now();
    ASSERT_EQ(model.pendingSetup().size(), 1u);

    hookEventArrives(h, AgentKind::codex);
    hookEventArrives(h, AgentKind::gemini);
    h.advance(10);
    EXPECT_EQ(model.verifiedAgents(), (std::set<AgentKind>{AgentKind::codex, AgentKind::gemini}));
    EXPECT_FALSE(model.hooksConfirmed(AgentKind::codex)) << "its hooks as written now are not approved";
    EXPECT_TRUE(model.hooksConfirmed(AgentKind::gemini)) << "the others follow their first event";
    ASSERT_EQ(model.pendingSetup().size(), 1u);
    EXPECT_EQ(model.pendingSetup().at(0).agent, AgentKind::codex);
    EXPECT_FALSE(model.setupStatus().at(AgentKind::codex).at(0).done);

    // Hidden, its state still follows the approval.
    model.setSetupDismissed({AgentKind::codex});
    EXPECT_TRUE(model.pendingSetup().empty());
    EXPECT_FALSE(model.hooksConfirmed(AgentKind::codex));

    const AgentHookInstaller codex = installerOf(h, AgentKind::codex);
    h.writeHomeFile(".codex/config.toml", codexApprovals(codex));
    setModificationDate(h.home() / ".codex/config.toml", written + 5);
    h.advance(10);
    EXPECT_TRUE(model.hooksConfirmed(AgentKind::codex));
    model.setSetupDismissed({});
    EXPECT_TRUE(model.pendingSetup().empty()) << "approved: nothing left to do";

    // The hooks written anew (another copy's entries replaced): the approval was of the old ones.
    h.advance(60);
    model.connect(AgentKind::codex);
    hookEventArrives(h, AgentKind::codex);
    h.advance(10);
    EXPECT_FALSE(model.hooksConfirmed(AgentKind::codex));
    ASSERT_EQ(model.pendingSetup().size(), 1u);
}

TEST(AppServices, TheInstalledHookToolIsBesideTheApplication) {
    EXPECT_EQ(AppServices::installedHookTool("/usr/bin/pelimor"), "/usr/libexec/pelimor/pelimor-hook");
    EXPECT_EQ(AppServices::installedHookTool("/opt/pelimor/bin/pelimor"),
              "/opt/pelimor/libexec/pelimor/pelimor-hook");
    EXPECT_EQ(AppServices::installedHookTool(""), "") << "never relative to the working folder";
}

} // namespace
