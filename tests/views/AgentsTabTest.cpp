// The Agents tab over a controller on fakes, with agents' folders in a temporary home: which agent
// shows in which section, and what each button and menu entry asks of the controller.

#include "PelimorUI/window/AgentsTab.h"
#include "PelimorUI/kit/OptionsMenuButton.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/SetupStepList.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/StepButton.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/AgentStatusRow.h"
#include "PelimorUI/window/FormSection.h"
#include "tests/app/support/AgentHookFiles.h"
#include "tests/app/support/AppHarness.h"
#include "tests/views/SettingsTabsTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTest>
#include <filesystem>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;

namespace {

/// The agents of a section's rows, in order.
std::vector<AgentKind> agentsIn(FormSection *section) {
    std::vector<AgentKind> agents;
    // tab.section() gives nullptr for a section the tab does not show, so a missing section reads
    // as no agents here instead of crashing.
    if (section == nullptr) {
        return agents;
    }
    for (int i = 0; i < section->rowCount(); ++i) {
        // Rows that are not an AgentStatusRow are skipped, so the result can be shorter than
        // rowCount(); the tests below compare it with rowCount() on that basis.
        if (auto *row = qobject_cast<AgentStatusRow *>(section->row(i))) {
            agents.push_back(row->agent());
        }
    }
    return agents;
}

// Gives the first row in the section for that agent, or nullptr if there is none. The null check
// sits in the loop condition, so a missing section also gives nullptr; callers ASSERT_NE before
// using the row.
AgentStatusRow *rowOf(FormSection *section, AgentKind agent) {
    for (int i = 0; section != nullptr && i < section->rowCount(); ++i) {
        if (auto *row = qobject_cast<AgentStatusRow *>(section->row(i)); row && row->agent() == agent) {
            return row;
        }
    }
    return nullptr;
}

// findChildren searches the whole widget tree, so this gathers the text of every ThemedText under
// the widget, however deep. The tests only use contains(), so the order does not matter.
QStringList textsIn(QWidget *widget) {
    QStringList texts;
    for (ThemedText *text : widget->findChildren<ThemedText *>()) {
        texts << text->text();
    }
    return texts;
}

/// Picks the options menu's entry titled `title`, as a click on it does.
void choose(OptionsMenuButton *options, const QString &title) {
    // A fatal gtest assertion in a void helper leaves only the helper, not the test; the failure
    // is still recorded, and the caller's next lines still run.
    ASSERT_NE(options, nullptr);
    for (QAction *entry : options->menu()->actions()) {
        if (entry->text() == title) {
            // Matching is on the exact text shown, and the first such entry wins. A renamed entry
            // reaches the FAIL below instead of choosing nothing without a trace.
            options->coordinator().chose(entry);
            return;
        }
    }
    FAIL() << "no entry " << title.toStdString();
}

// The eight agents that take hooks, in the order the tab lists them. The others section's first
// eight agent rows must match it, and so must the whole App Store section.
const std::vector<AgentKind> hookAgents = {AgentKind::claude, AgentKind::codex,      AgentKind::gemini,
                                           AgentKind::cursor, AgentKind::copilot,    AgentKind::qwen,
                                           AgentKind::droid,  AgentKind::antigravity};

} // namespace

TEST(AgentsTabTest, WithNothingHereOnlyTheTrackedSectionAndTheFoldedOthersShow) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    AgentsTab tab(model);
    // The home has no agent folders, so there are only two sections: the tracked one and an
    // untitled one, which holds the folded others.
    EXPECT_EQ(tab.sectionTitles(), (QStringList{"Tracked from activity", ""}));
    const QStringList tracked = textsIn(tab.section("Tracked from activity"));
    EXPECT_TRUE(tracked.contains("None running right now"));
    EXPECT_TRUE(
        tracked.contains("14 agents, including OpenCode, Amp and Aider, have no hooks Pelimor can use, so it "
                         "judges them from how busy they are while they run. There's nothing to set up."));
    EXPECT_EQ(tab.section("")->rowCount(), 1) << "folded";

    tab.setShowOthers(true);
    FormSection *others = tab.section("");
    // One row, then the 8 hook agents, then the 14 agents without hooks that the tracked section's
    // text counts.
    ASSERT_EQ(others->rowCount(), 1 + 8 + 14);
    std::vector<AgentKind> listed = agentsIn(others);
    EXPECT_EQ(std::vector<AgentKind>(listed.begin(), listed.begin() + 8), hookAgents);
    // A hook agent with no folder reads "Not installed". Agents judged from activity, and
    // AgentKind::other, only read "Not running".
    EXPECT_EQ(rowOf(others, AgentKind::claude)->dot()->text(), "Not installed");
    EXPECT_EQ(rowOf(others, AgentKind::aider)->dot()->text(), "Not running");
    EXPECT_EQ(rowOf(others, AgentKind::other)->dot()->text(), "Not running");
}

// The tab is made anew on each change the controller publishes: the keyboard's place stays on the
// same control, so Space on the fold leaves the focus on the fold, not somewhere else in the window.
TEST(AgentsTabTest, TheFocusStaysOnItsControlAcrossARebuild) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    // A real shown and active window is needed, because otherwise hasFocus() and the key clicks
    // below do not behave as they do for a user.
    QWidget window;
    auto *tab = new AgentsTab(model, &window);
    window.resize(700, 900);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The fold is looked up again at each use, because a rebuild replaces the tab's widgets and a
    // pointer kept from before could be to a button that was swapped out. Only a visible button
    // with that accessible name counts.
    const auto fold = [tab] {
        for (QAbstractButton *button : tab->findChildren<QAbstractButton *>()) {
            if (button->accessibleName() == "Other supported agents" && button->isVisible()) {
                return button;
            }
        }
        return static_cast<QAbstractButton *>(nullptr);
    };
    ASSERT_NE(fold(), nullptr);
    // TabFocusReason gives focus as keyboard navigation would.
    fold()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fold(), Qt::Key_Space);
    EXPECT_EQ(tab->section("")->rowCount(), 1 + 8 + 14) << "unfolded";
    ASSERT_NE(fold(), nullptr);
    // The new fold holds the focus, so it was carried across the rebuild.
    EXPECT_TRUE(fold()->hasFocus());
    QTest::keyClick(fold(), Qt::Key_Space);
    EXPECT_EQ(tab->section("")->rowCount(), 1) << "folded again";
    EXPECT_TRUE(fold()->hasFocus());
}

TEST(AgentsTabTest, EachAppearanceReadsTheAgentsAfresh) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    AgentsTab tab(model);
    showTab(tab);
    // With no agent folder yet, the tab has no found section at all.
    EXPECT_EQ(tab.section("Found on this computer"), nullptr);
    // Installed while another tab was shown: nothing announces it but the next appearance.
    fs::create_directories(h.home() / ".claude");
    // Hiding and showing again is the appearance that makes the tab read the agents' folders anew.
    tab.hide();
    tab.show();
    EXPECT_EQ(agentsIn(tab.section("Found on this computer")), std::vector{AgentKind::claude});
}

TEST(AgentsTabTest, ConnectAllCountsTheFoundAgentsAndAppearsFromTwo) {
    // Run once with only Claude Code's folder and once with three folders, so both sides of the
    // "Connect all" rule are covered.
    for (const int found : {1, 3}) {
        SCOPED_TRACE(found);
        AppHarness h;
        h.installHookTool();
        for (const char *folder : {".claude", ".codex", ".cursor"}) {
            if (found == 1 && std::string(folder) != ".claude") {
                continue;
            }
            fs::create_directories(h.home() / folder);
        }
        AppModel &model = h.start();
        AgentsTab tab(model);
        FormSection *section = tab.section("Found on this computer");
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(agentsIn(section).size(), static_cast<std::size_t>(found));
        QStringList buttons;
        for (PillButton *button : section->findChildren<PillButton *>()) {
            buttons << button->text();
        }
        // "Connect all 3" shows only when three agents are found. With one found there is none,
        // but every found agent keeps its own "Connect".
        EXPECT_EQ(buttons.contains("Connect all 3"), found == 3);
        EXPECT_EQ(buttons.count("Connect"), found);

        // Connecting moves the agent out of the found section.
        auto *connect = qobject_cast<PillButton *>(rowOf(section, AgentKind::claude)->control());
        // A found agent's row control is a PillButton whose accessible name names the agent, so
        // screen readers tell the Connect buttons apart.
        ASSERT_NE(connect, nullptr);
        EXPECT_EQ(connect->accessibleName(), "Connect Claude Code");
        connect->click();
        // This relies on Claude Code being first in hookRows().
        EXPECT_TRUE(model.hookRows().front().installed);
        // The click rebuilds the tab, so the Connected section is looked up afresh and not through
        // the old section pointer.
        EXPECT_TRUE(agentsIn(tab.section("Connected")) == std::vector{AgentKind::claude});
    }
}

TEST(AgentsTabTest, ExcludingAConnectedAgentWritesOnlyNoWakeAgents) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    // The stored verification and the model's verified set together put Claude Code in the green
    // "Connected" state before the tab is built.
    h.settings().setStringArray("hooksVerified", {"claude"});
    AppModel &model = h.start();
    model.connect(AgentKind::claude);
    model.setVerifiedAgents({AgentKind::claude});
    AgentsTab tab(model);
    AgentStatusRow *row = rowOf(tab.section("Connected"), AgentKind::claude);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dot()->text(), "Connected");
    EXPECT_EQ(row->dot()->status(), AgentStatus::working);

    // Saving first makes the snapshot hold every preference, so a write caused by the menu choice
    // would show up as a difference.
    model.saveSettings();
    const auto before = h.settings().values;
    const auto configBefore = h.homeFile(".claude/settings.json");
    // The setup state is taken as one tuple, so a single comparison later proves that none of the
    // three changed.
    const auto setupBefore =
        std::tuple(model.verifiedAgents(), model.setupDismissed(), model.hooksWrittenAt());
    // This entry is a toggle: the same title switches waking off here and back on below.
    choose(qobject_cast<OptionsMenuButton *>(row->control()), "Keep the computer awake for Claude Code");

    EXPECT_EQ(model.noWakeAgents(), std::set{AgentKind::claude});
    auto after = h.settings().values;
    EXPECT_EQ(after.at("noWakeAgents").toStringList(), QStringList{"claude"});
    // The changed key is erased from both maps, so the comparison checks only the keys that must
    // stay the same.
    after.erase("noWakeAgents");
    auto expected = before;
    expected.erase("noWakeAgents");
    EXPECT_EQ(after, expected) << "no other preference changed";
    EXPECT_EQ(h.homeFile(".claude/settings.json"), configBefore) << "the agent's hooks are left alone";
    EXPECT_EQ(std::tuple(model.verifiedAgents(), model.setupDismissed(), model.hooksWrittenAt()),
              setupBefore);

    // The rebuilt row says so, its dot still green; the menu turns it back on.
    row = rowOf(tab.section("Connected"), AgentKind::claude);
    EXPECT_EQ(row->dot()->text(), "Tracked only");
    EXPECT_EQ(row->dot()->status(), AgentStatus::working);
    EXPECT_EQ(row->detail(),
              "Still tracked and shown, but never keeps the computer awake. Turn it back on from this "
              "menu.");
    choose(qobject_cast<OptionsMenuButton *>(row->control()), "Keep the computer awake for Claude Code");
    EXPECT_TRUE(model.noWakeAgents().empty());
}

TEST(AgentsTabTest, ARunningWatchedAgentCanBeExcludedFromItsOwnRow) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    AgentsTab tab(model);
    h.processes().add(200, 1, "/usr/bin/aider", {"aider"}, "/src/api");
    // The fake process shows up at the next scan, and the row joins the section at the pass after
    // it. Ten seconds of fake time cover both.
    h.advance(10);
    FormSection *tracked = tab.section("Tracked from activity");
    ASSERT_EQ(agentsIn(tracked), std::vector{AgentKind::aider}) << "moved in at the pass after the scan";
    AgentStatusRow *row = rowOf(tracked, AgentKind::aider);
    EXPECT_EQ(row->dot()->text(), "Running now");
    // While the agent still keeps the computer awake, its tracked row has no detail line.
    EXPECT_TRUE(row->detail().isEmpty());
    choose(qobject_cast<OptionsMenuButton *>(row->control()), "Keep the computer awake for Aider");
    EXPECT_EQ(model.noWakeAgents(), std::set{AgentKind::aider});
    row = rowOf(tab.section("Tracked from activity"), AgentKind::aider);
    EXPECT_EQ(row->dot()->text(), "Tracked only");
    // A tracked agent's detail is shorter than a connected one's, and it has no hint to turn
    // waking back on.
    EXPECT_EQ(row->detail(), "Tracked, but won't keep the computer awake.");
}

TEST(AgentsTabTest, AnUnheardAgentAndFinishingStepsThatCanBeHidden) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    fs::create_directories(h.home() / ".codex");
    AppModel &model = h.start();
    // Both are connected but neither is verified. Claude Code waits to be heard from, and Codex
    // also waits for its hooks to be trusted.
    model.connect(AgentKind::claude);
    model.connect(AgentKind::codex);
    AgentsTab tab(model);

    AgentStatusRow *claude = rowOf(tab.section("Connected"), AgentKind::claude);
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->dot()->status(), AgentStatus::idle);
    EXPECT_EQ(claude->dot()->text(), "Connected, not heard from yet");
    EXPECT_EQ(claude->detail(), "Ready. Pelimor confirms the hooks the next time Claude Code runs.");

    ASSERT_NE(tab.section("Finish connecting"), nullptr) << "Codex still waits for its hooks to be trusted";
    auto *steps = tab.section("Finish connecting")->findChild<SetupStepList *>();
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(model.pendingSetup().size(), 1u);
    EXPECT_EQ(steps->steps().size(), model.pendingSetup().front().steps.size());
    // While Codex has steps left, it shows only under Finish connecting and not in Connected.
    EXPECT_EQ(rowOf(tab.section("Connected"), AgentKind::codex), nullptr);
    TextButton *hide = tab.section("Finish connecting")->findChild<TextButton *>();
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->toolTip(), "Hide these steps if Pelimor can't tell they're done");
    // The record is cleared so that the writes checked below come only from this click.
    h.settings().clearRecord();
    hide->click();
    EXPECT_EQ(model.setupDismissed(), std::set{AgentKind::codex});
    EXPECT_NE(std::ranges::find(h.settings().writes, "setupDismissed"), h.settings().writes.end());
    // Once hidden, the steps' section is gone and Codex moves into Connected.
    EXPECT_EQ(tab.section("Finish connecting"), nullptr);
    EXPECT_NE(rowOf(tab.section("Connected"), AgentKind::codex), nullptr);
}

// An older Codex session running an earlier copy's approved commands reports in while every new
// session runs none of the hooks as written now: the row and the step follow the approval.
TEST(AgentsTabTest, CodexShowsItsHooksWorkingOnlyOnceTheyAreApprovedAsWrittenNow) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".codex");
    AppModel &model = h.start();
    model.connect(AgentKind::codex);
    // The moment the hooks were written. The approvals below are dated after it.
    const Date written = h.now();
    AgentsTab tab(model);
    // A hook event from a session started before, delivered and processed, is enough to mark Codex
    // verified.
    h.listener()->deliver(AgentKind::codex, R"({"hook_event_name":"SessionStart","session_id":"older"})");
    h.runPending();
    h.advance(10);
    ASSERT_EQ(model.verifiedAgents(), std::set{AgentKind::codex});
    // Being verified by that older session does not clear the approval step.
    EXPECT_NE(tab.section("Finish connecting"), nullptr) << "its approval step stays";
    EXPECT_EQ(rowOf(tab.section("Connected"), AgentKind::codex), nullptr);

    // Hidden, it is listed as connected, and not as working.
    model.setSetupDismissed({AgentKind::codex});
    AgentStatusRow *row = rowOf(tab.section("Connected"), AgentKind::codex);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dot()->status(), AgentStatus::idle);
    EXPECT_FALSE(row->detail().startsWith("Hooks are working"));

    const AgentHookInstaller codex = installerOf(h, AgentKind::codex);
    // Approvals that match the hooks written now, dated five seconds after writing, so that they
    // count as newer than the hooks.
    h.writeHomeFile(".codex/config.toml", codexApprovals(codex));
    setModificationDate(h.home() / ".codex/config.toml", written + 5);
    // The advance lets the tab pick up the changed config file and rebuild.
    h.advance(10);
    row = rowOf(tab.section("Connected"), AgentKind::codex);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dot()->status(), AgentStatus::working);
    EXPECT_EQ(row->dot()->text(), "Connected");
    EXPECT_EQ(row->detail(),
              "Hooks are working. Pelimor sees exactly when it's working, waiting on you or done.");
}

TEST(AgentsTabTest, HooksWithoutTheirAgentCanBeRemoved) {
    AppHarness h;
    h.installHookTool();
    // Gemini CLI counts as here while its folder holds its own files.
    h.writeHomeFile(".gemini/installation_id", "1");
    AppModel &model = h.start();
    model.connect(AgentKind::gemini);
    // The agent went; its settings file with Pelimor's hooks stayed.
    fs::remove(h.home() / ".gemini/installation_id");
    // The install state is read again, so that the model sees the agent as gone before the tab is
    // built.
    model.refreshInstallState();
    AgentsTab tab(model);
    AgentStatusRow *row = rowOf(tab.section("Hooks without an agent"), AgentKind::gemini);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dot()->text(), "Not installed");
    EXPECT_EQ(row->detail(), "Gemini CLI isn't installed on this computer, but Pelimor's hooks are still in "
                             "~/.gemini/settings.json. Nothing will run them.");
    // The row's control removes the hooks. After that the section has no rows and disappears.
    qobject_cast<QAbstractButton *>(row->control())->click();
    EXPECT_EQ(tab.section("Hooks without an agent"), nullptr);
    // value_or("") makes a settings file that was removed count as holding no Pelimor hook.
    EXPECT_EQ(h.homeFile(".gemini/settings.json").value_or("").find("pelimor-hook"), std::string::npos);
}

TEST(AgentsTabTest, TheAppStoreEditionListsEveryAgentToConnectOneByOne) {
    // In the App Store edition each agent is connected on its own after access is granted. So
    // there is one section, every hook agent in it, and no "Connect all".
    AppHarness h(AppHarness::Options{.edition = Edition::appStore, .withUpdater = false});
    h.installHookTool();
    AppModel &model = h.start();
    AgentsTab tab(model);
    EXPECT_EQ(tab.sectionTitles(), QStringList{"Supported agents"});
    FormSection *section = tab.section("Supported agents");
    EXPECT_EQ(agentsIn(section), hookAgents);
    // Agents that are not yet connected show no detail line in this edition.
    EXPECT_TRUE(rowOf(section, AgentKind::claude)->detail().isEmpty());
    const QStringList texts = textsIn(section);
    EXPECT_TRUE(
        texts.contains("Connect the agents you use. Pelimor asks once for access to each one's settings "
                       "folder, then adds a small hook so it knows exactly when the agent is working, "
                       "waiting on you or done."));
    for (PillButton *button : section->findChildren<PillButton *>()) {
        EXPECT_FALSE(button->text().startsWith("Connect all"));
    }
}

// Hooks are written and removed away from the main thread. Until the outcome arrives each agent's row
// says what is under way, its button takes no second click, and the tab keeps its layout.
TEST(AgentsTabTest, AStepUnderWayShowsOnItsAgentsRowAndTakesNoSecondClick) {
    AppHarness h;
    h.installHookTool();
    // Claude Code and Codex end up found, Cursor connected and verified, and Gemini CLI's hooks
    // left without their agent. That gives one row for each kind of work.
    for (const char *folder : {".claude", ".codex", ".cursor"}) {
        fs::create_directories(h.home() / folder);
    }
    h.writeHomeFile(".gemini/installation_id", "1");
    AppModel &model = h.start();
    model.connect(AgentKind::cursor);
    model.connect(AgentKind::gemini);
    model.setVerifiedAgents({AgentKind::cursor});
    fs::remove(h.home() / ".gemini/installation_id");
    model.refreshInstallState();
    AgentsTab tab(model);
    // The tab is laid out at the content width, so the height read next is the real one to hold
    // steady.
    tab.resize(tabContentWidth, tab.heightForWidth(tabContentWidth));
    const int height = tab.sizeHint().height();
    // Controls are fetched anew each time, because each change rebuilds the rows.
    const auto control = [&](const QString &section, AgentKind agent) -> QWidget * {
        AgentStatusRow *row = rowOf(tab.section(section), agent);
        return row != nullptr ? row->control() : nullptr;
    };
    auto *codex = qobject_cast<StepButton *>(control("Found on this computer", AgentKind::codex));
    ASSERT_NE(codex, nullptr);
    // The idle size is kept, so the "Connecting…" label can be checked to need no more room.
    const QSize idle = codex->sizeHint();
    // With the work held, no write or removal finishes until finish() below.
    h.hookWork().hold = true;

    codex->click();
    codex = qobject_cast<StepButton *>(control("Found on this computer", AgentKind::codex));
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(codex->text(), "Connecting…");
    // The accessible name still says what the button does, while its text says the step is under
    // way.
    EXPECT_EQ(codex->accessibleName(), "Connect Codex");
    EXPECT_FALSE(codex->isEnabled());
    EXPECT_EQ(codex->sizeHint(), idle);
    // A second click on the disabled button queues nothing, so exactly one job is still waiting.
    codex->click();
    EXPECT_EQ(h.hookWork().waiting(), 1u);
    auto *claude = qobject_cast<StepButton *>(control("Found on this computer", AgentKind::claude));
    ASSERT_NE(claude, nullptr);
    EXPECT_TRUE(claude->isEnabled()) << "another agent can be connected meanwhile";

    auto *remove = qobject_cast<StepButton *>(control("Hooks without an agent", AgentKind::gemini));
    ASSERT_NE(remove, nullptr);
    remove->click();
    remove = qobject_cast<StepButton *>(control("Hooks without an agent", AgentKind::gemini));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Removing…");
    EXPECT_FALSE(remove->isEnabled());

    choose(qobject_cast<OptionsMenuButton *>(control("Connected", AgentKind::cursor)), "Disconnect Cursor");
    AgentStatusRow *cursor = rowOf(tab.section("Connected"), AgentKind::cursor);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->dot()->text(), "Disconnecting…");
    EXPECT_FALSE(cursor->control()->isEnabled());
    // Three jobs wait: connecting Codex, removing Gemini CLI's hooks and disconnecting Cursor.
    EXPECT_EQ(h.hookWork().waiting(), 3u);
    EXPECT_EQ(tab.sizeHint().height(), height) << "nothing moved";
    renderLightAndDark(tab, "agents-tab-working");

    // Letting every held job finish empties the model's list of work under way.
    h.hookWork().finish();
    EXPECT_TRUE(model.hookWork().empty());
    // Codex is connected but still has its approval step to do.
    EXPECT_NE(tab.section("Finish connecting"), nullptr) << "Codex, with its approval step to do";
    EXPECT_EQ(tab.section("Hooks without an agent"), nullptr);
    // Cursor's folder is still there after it is disconnected, so it goes back to being found next
    // to Claude Code.
    EXPECT_EQ(agentsIn(tab.section("Found on this computer")),
              (std::vector{AgentKind::claude, AgentKind::cursor}));
}

TEST(AgentsTabTest, Renders) {
    {
        // The first render covers every section at once: connected, verified, excluded from
        // waking, hooks without an agent, a running tracked agent and the unfolded others.
        AppHarness h;
        h.installHookTool();
        for (const char *folder : {".claude", ".codex", ".cursor", ".qwen", ".factory"}) {
            fs::create_directories(h.home() / folder);
        }
        h.writeHomeFile(".gemini/installation_id", "1");
        AppModel &model = h.start();
        model.connect(AgentKind::claude);
        model.connect(AgentKind::codex);
        model.connect(AgentKind::cursor);
        model.connect(AgentKind::gemini);
        fs::remove(h.home() / ".gemini/installation_id");
        model.refreshInstallState();
        model.setVerifiedAgents({AgentKind::claude});
        model.setNoWakeAgents({AgentKind::cursor});
        h.processes().add(200, 1, "/usr/bin/aider", {"aider"}, "/src/api");
        h.advance(10);
        AgentsTab tab(model);
        tab.setShowOthers(true);
        renderLightAndDark(tab, "agents-tab");
    }
    {
        // The App Store edition is rendered on its own harness, since the edition is chosen when
        // the harness is made.
        AppHarness h(AppHarness::Options{.edition = Edition::appStore, .withUpdater = false});
        h.installHookTool();
        AppModel &model = h.start();
        AgentsTab tab(model);
        renderLightAndDark(tab, "agents-tab-appstore");
    }
}
