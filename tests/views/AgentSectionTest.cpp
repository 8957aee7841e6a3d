// The Agent section on a real controller driven by hook events: what it shows for each state of the
// agents and of the decision, the reminder, the list with its show-all toggle, and the row menu.

#include "PelimorUI/kit/AgentSection.h"

#include "PelimorUI/kit/AgentRow.h"
#include "PelimorUI/kit/ConnectCard.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/StalledNote.h"
#include "PelimorUI/kit/WaitingNote.h"
#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/MenuPanelHost.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "tests/views/AgentPanelSupport.h"

#include <QMenu>

#include <cmath>
#include <filesystem>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;
using Kind = PolicyDecision::Reason::Kind;

namespace {

// A controller with Agent mode on whose hook tool is in place and whose `found` agents are present;
// `connected` ones are connected after start-up.
struct Scene {
    // Declared before model, so the harness exists before the constructor starts it.
    AppHarness h;
    // Set by the constructor to the model that start() returns; it lives inside h.
    AppModel *model = nullptr;

    // The order matters: the hook tool, the folders and the "agentOn" setting are put in place
    // before start(), so start-up sees them. The connections can only be made after start(), on
    // the model it returns.
    explicit Scene(std::vector<AgentKind> connected = {AgentKind::claude},
                   std::vector<const char *> found = {}, AppHarness::Options options = {})
        : h(options) {
        h.installHookTool();
        for (const AgentKind agent : connected) {
            // Each connected agent gets a folder in the harness home named "." followed by its raw
            // value.
            fs::create_directories(h.home() / ("." + std::string(rawValue(agent))));
        }
        for (const char *folder : found) {
            fs::create_directories(h.home() / folder);
        }
        h.settings().setBool("agentOn", true);
        model = &h.start();
        for (const AgentKind agent : connected) {
            model->connect(agent);
        }
    }

    // Goes through deliver(), so the pass the event asks for has run and half a second has passed
    // when this returns.
    void event(AgentKind agent, const std::string &name, const std::string &session, const std::string &cwd,
               const std::string &extra = {}) {
        deliver(h, agent, hookBody(name, session, cwd, extra));
    }
};

// Counts the T widgets under root that would be visible with root. settle() runs first, so widgets
// thrown away by a rebuild but not yet deleted are not counted.
template <typename T> int countShown(QWidget *root) {
    settle();
    int n = 0;
    for (T *child : root->findChildren<T *>()) {
        n += child->isVisibleTo(root) ? 1 : 0;
    }
    return n;
}

} // namespace

TEST(AgentSection, OffShowsOnlyTheSwitchRowAndWithoutConnectedAgentsOnlyTheConnectCard) {
    // No agent is connected, but the ".claude" folder is there, so Claude Code counts as found.
    Scene scene({}, {".claude"});
    AgentSection section(*scene.model, nullptr);
    section.show();
    EXPECT_FALSE(shows(&section, "Found Claude Code. Connect it")) << "the card stands in for the reminder";
    EXPECT_EQ(countShown<ConnectCard>(&section), 1);

    // A working agent and a waiting one change nothing while none is connected.
    scene.event(AgentKind::claude, "UserPromptSubmit", "s1", "/src/shop");
    scene.event(AgentKind::codex, "Notification", "s2", "/src/api");
    // The model still lists both sessions as rows; the section just shows none of them.
    ASSERT_EQ(scene.model->rows().size(), 2u);
    EXPECT_EQ(countShown<ConnectCard>(&section), 1);
    EXPECT_EQ(countShown<WaitingNote>(&section), 0);
    EXPECT_EQ(countShown<AgentRow>(&section), 0);
    // A separate section is rendered because renderLightAndDark takes over the view it is given,
    // and the one on the stack cannot be handed over.
    renderLightAndDark(new AgentSection(*scene.model, nullptr), "section-connect-card");

    // With Agent mode off, only the switch row's title and its subtitle remain.
    scene.model->setAgent(false);
    EXPECT_EQ(shownTexts(&section), (QStringList{"Agent", "Stay awake while your agents work"}));
    renderLightAndDark(new AgentSection(*scene.model, nullptr), "section-off");
}

TEST(AgentSection, TheFirstNoteThatAppliesByTheDecisionsReason) {
    Scene scene;
    AppHarness &h = scene.h;
    AppModel &model = *scene.model;
    AgentSection section(model, nullptr);
    section.show();

    // A working agent silences the waiting note of another.
    scene.event(AgentKind::claude, "UserPromptSubmit", "s1", "/src/shop");
    // A second session of the same agent waits with a question, while s1 is still working.
    scene.event(AgentKind::claude, "Notification", "s2", "/src/api", R"("message":"Run the migration?")");
    EXPECT_EQ(countShown<WaitingNote>(&section), 0);
    EXPECT_EQ(countShown<Note>(&section), 0);

    // The battery floor: exactly at it, then below it.
    h.power().state = {.onAC = false, .batteryPercent = 20};
    // Changing the fake power state on its own starts no pass, so the decision is evaluated by
    // hand.
    model.evaluate();
    ASSERT_EQ(model.decision().reason.kind, Kind::batteryFloor);
    EXPECT_TRUE(shows(&section, "Claude Code was still working, but the battery reached your 20% floor, so "
                                "Pelimor let the computer sleep. It picks up again when you plug in."))
        << shownTexts(&section).join("\n").toStdString();
    EXPECT_NE(buttonNamed(&section, "Change battery floor"), nullptr);
    h.power().state.batteryPercent = 19;
    model.evaluate();
    EXPECT_TRUE(shows(&section,
                      "Claude Code was still working, but the battery dropped to 19%, below your 20% "
                      "floor, so Pelimor let the computer sleep. It picks up again when you plug in."));
    renderLightAndDark(new AgentSection(model, nullptr), "section-battery-floor");

    // Unplugged and Low Power Mode replace the waiting and stalled notes too.
    h.power().state = {.onAC = false, .batteryPercent = 80};
    // The settings are copied, changed and set back; setSettings is followed by no evaluate()
    // before the check, so setting them is enough to bring the new decision.
    PolicySettings settings = model.settings();
    settings.onlyWhenPluggedIn = true;
    model.setSettings(settings);
    ASSERT_EQ(model.decision().reason.kind, Kind::unplugged);
    EXPECT_TRUE(shows(&section, "You've set Pelimor to keep the computer awake only while it's plugged in. "
                                "Connect the charger and it picks up again on its own."));
    EXPECT_NE(buttonNamed(&section, "Change in Settings"), nullptr);
    renderLightAndDark(new AgentSection(model, nullptr), "section-unplugged");

    settings.onlyWhenPluggedIn = false;
    model.setSettings(settings);
    h.power().state = {.onAC = true, .batteryPercent = 80, .lowPowerMode = true};
    model.evaluate();
    ASSERT_EQ(model.decision().reason.kind, Kind::lowPowerMode);
    EXPECT_TRUE(shows(&section,
                      "Power saver is on, so Pelimor lets the computer sleep. Switch to another power mode "
                      "and it picks up again on its own."));
    // Low Power Mode shows one note and nothing else.
    EXPECT_EQ(countShown<Note>(&section), 1);

    // Nobody works any more: the waiting note, and only it, though another agent has stalled.
    h.power().state = {.onAC = true, .batteryPercent = 80};
    // With power restored, stopping s1 leaves no agent working; the 2-second advance lets that
    // pass run.
    scene.event(AgentKind::claude, "Stop", "s1", "/src/shop");
    h.advance(2);
    EXPECT_EQ(countShown<WaitingNote>(&section), 1);
    EXPECT_EQ(countShown<StalledNote>(&section), 0);
    renderLightAndDark(new AgentSection(model, nullptr), "section-waiting");
}

TEST(AgentSection, AThermalStopWithoutAWorkingAgentAndTheStalledNote) {
    Scene scene;
    AppHarness &h = scene.h;
    AppModel &model = *scene.model;
    AgentSection section(model, nullptr);
    section.show();

    scene.event(AgentKind::claude, "UserPromptSubmit", "s1", "/src/shop");
    // Just past the tracker's stallAfter, so the only session turns stalled.
    h.advance(model.tracker().config.stallAfter + 4);
    ASSERT_EQ(model.rows().front().status, AgentStatus::stalled);
    // Together with the next check, this shows that 900 and 600 seconds read as "15 minutes" and
    // "10 more minutes".
    EXPECT_TRUE(shows(&section, StalledNote::text(AgentKind::claude, 900, 600)));
    EXPECT_TRUE(shows(&section,
                      "Claude Code hasn't reported anything for 15 minutes, so Pelimor treats it as "
                      "stalled. It keeps the computer awake for up to 10 more minutes, then lets it "
                      "sleep. If Claude Code picks up again, so does Pelimor."));
    renderLightAndDark(new AgentSection(model, nullptr), "section-stalled");

    // A critical thermal level makes thermal the reason. Its note names no agent, and it takes the
    // stalled note's place.
    h.power().state.thermal = ThermalLevel::critical;
    model.evaluate();
    ASSERT_EQ(model.decision().reason.kind, Kind::thermal);
    EXPECT_TRUE(shows(&section,
                      "Your agent was still working, but the computer got too hot, so Pelimor let it "
                      "sleep. It picks up again once it cools down."));
    // The thermal note offers the same button as the battery-floor note.
    EXPECT_NE(buttonNamed(&section, "Change battery floor"), nullptr);
    EXPECT_EQ(countShown<StalledNote>(&section), 0);
    renderLightAndDark(new AgentSection(model, nullptr), "section-thermal");
}

TEST(AgentSection, TheReminderNamesPendingSetupFirstThenAgentsFound) {
    // Held for the whole test, so the found agents are joined with "and" in American English.
    const DefaultLocale english("en_US");
    {
        Scene scene({AgentKind::claude}, {".codex", ".cursor"});
        EXPECT_EQ(AgentSection::agentsReminder(*scene.model), "Found Codex and Cursor. Connect them");
        scene.model->connect(AgentKind::cursor);
        // With one found agent left, the wording turns singular: "it" in place of "them".
        EXPECT_EQ(AgentSection::agentsReminder(*scene.model), "Found Codex. Connect it");
        // Codex's hooks wait for the user's approval: pending setup wins over found agents.
        scene.model->connect(AgentKind::codex);
        // Connecting Codex leaves it waiting for one more step, and that outranks any agent still
        // found.
        EXPECT_EQ(AgentSection::agentsReminder(*scene.model), "Codex needs one more step");
        AgentSection section(*scene.model, nullptr);
        section.show();
        EXPECT_TRUE(shows(&section, "Codex needs one more step"));
        renderLightAndDark(new AgentSection(*scene.model, nullptr), "section-reminder");
    }
    {
        AppHarness::Options appStore;
        appStore.edition = Edition::appStore;
        // Codex is found, but the app-store edition still gives no reminder.
        Scene scene({}, {".codex"}, appStore);
        EXPECT_EQ(AgentSection::agentsReminder(*scene.model), std::nullopt)
            << "the app-store edition reminds of no agents found";
    }
}

TEST(AgentSection, TheReminderOpensTheAgentsTab) {
    Scene scene({AgentKind::claude}, {".codex"});
    // A coordinator with a tray, so the reminder has a window to open.
    WindowCoordinator windows(*scene.model, {.queue = scene.h.services().queue,
                                             .defaults = &scene.h.settings(),
                                             .trayAvailable = [] { return true; },
                                             .version = "1.0 (1)",
                                             .trayIconGeometry = {}});
    AgentSection section(*scene.model, &windows);
    section.show();
    QAbstractButton *reminder = buttonNamed(&section, "Found Codex. Connect it");
    ASSERT_NE(reminder, nullptr);
    reminder->click();
    EXPECT_EQ(scene.model->settingsTab(), SettingsTab::agents);
    // Hides the main window if clicking opened one, so no window is left behind after the test.
    if (windows.mainWindow() != nullptr) {
        windows.mainWindow()->hide();
    }
}

TEST(AgentSection, TheListShowsActiveRowsAndTogglesTheRest) {
    Scene scene({AgentKind::claude, AgentKind::cursor});
    AppModel &model = *scene.model;
    AgentSection section(model, nullptr);
    section.show();
    // Two connected agents without sessions: two closed rows, none active.
    ASSERT_EQ(model.rows().size(), 2u);
    EXPECT_TRUE(shows(&section, "No active agents right now"));
    EXPECT_EQ(countShown<AgentRow>(&section), 0);
    // The toggle counts the rows it would add: here both of them.
    QAbstractButton *more = buttonNamed(&section, "Show all (2 more)");
    ASSERT_NE(more, nullptr);
    more->click();
    EXPECT_TRUE(section.showAll());
    EXPECT_TRUE(shows(&section, "No active agents right now"));
    EXPECT_EQ(countShown<AgentRow>(&section), 2);
    EXPECT_NE(buttonNamed(&section, "Show less"), nullptr);
    renderLightAndDark(new AgentSection(model, nullptr), "section-none-active");

    // Every row active: no toggle at all, and the choice waits for inactive rows to come back.
    scene.event(AgentKind::claude, "UserPromptSubmit", "c1", "/src/shop");
    scene.event(AgentKind::cursor, "beforeSubmitPrompt", "u1", "/src/web");
    // Both sessions are working now, so every row is active and the toggle has nothing left to
    // show.
    ASSERT_EQ(AgentSection::active(model.rows()).size(), model.rows().size());
    EXPECT_EQ(buttonNamed(&section, "Show less"), nullptr);
    EXPECT_FALSE(shows(&section, "No active agents right now"));
    // The choice is kept although the toggle is gone.
    EXPECT_TRUE(section.showAll());
}

TEST(AgentSection, AllStatesOfTheListInOnePicture) {
    Scene scene({AgentKind::claude, AgentKind::codex, AgentKind::cursor, AgentKind::gemini});
    AppHarness &h = scene.h;
    AppModel &model = *scene.model;
    // Gemini starts first, and time passes long enough for it to stall before Claude begins.
    scene.event(AgentKind::gemini, "BeforeAgent", "g1", "/src/docs");
    h.advance(model.tracker().config.stallAfter + 4);
    scene.event(AgentKind::claude, "UserPromptSubmit", "c1", "/src/shop");
    scene.event(AgentKind::claude, "PreToolUse", "c1", "/src/shop",
                R"("tool_name":"Bash","tool_input":{"command":"npm test"})");
    // The usage limit is applied straight to the tracker as a signal, not sent as a hook body.
    model.tracker().apply(HookSignal{.agent = AgentKind::codex,
                                     .sessionID = "x1",
                                     .kind = HookSignal::Kind::quotaLimited,
                                     .cwd = "/src/api",
                                     .message = "You've hit your usage limit. Try again at 3:05 PM.",
                                     .receivedAt = h.now()});
    h.advance(2);
    AgentSection section(model, nullptr);
    section.show();
    section.setShowAll(true);
    std::vector<AgentStatus> statuses;
    for (const auto &row : model.rows()) {
        statuses.push_back(row.status);
    }
    // The rows come in this order, not the order the events were sent; Cursor never had a session,
    // so its row is closed.
    EXPECT_EQ(statuses, (std::vector<AgentStatus>{AgentStatus::working, AgentStatus::usageLimit,
                                                  AgentStatus::stalled, AgentStatus::closed}));
    EXPECT_EQ(countShown<AgentRow>(&section), 4);
    auto *all = new AgentSection(model, nullptr);
    all->setShowAll(true);
    renderLightAndDark(all, "section-all-agents");
}

TEST(AgentSection, TheRowMenuKeepsAnAgentFromWakingAndNothingElse) {
    Scene scene({AgentKind::claude, AgentKind::codex});
    AppHarness &h = scene.h;
    AppModel &model = *scene.model;
    scene.event(AgentKind::codex, "UserPromptSubmit", "x1", "/src/api");
    AgentSection section(model, nullptr);
    section.show();
    // The only working row comes first, so it is Codex's.
    const AgentOverviewRow codexRow = model.rows().front();
    ASSERT_EQ(codexRow.agent, AgentKind::codex);

    const auto menu = section.rowMenu(codexRow);
    QStringList titles;
    for (QAction *action : menu->actions()) {
        // Separators are recorded as an em dash, so the whole menu can be compared as one list.
        titles << (action->isSeparator() ? QString("—") : action->text());
    }
    EXPECT_EQ(titles, (QStringList{"Keep the computer awake for Codex", "Disconnect Codex",
                                   "Show hooks file in file manager", "—", "Show in activity log"}));
    QAction *keepAwake = menu->actions().front();
    // Checked means the agent may keep the computer awake.
    EXPECT_TRUE(keepAwake->isChecked());

    // Snapshots of the rest of the state, to show that the toggle changes only the no-wake set.
    const auto hookRows = model.hookRows();
    const auto settings = model.settings();
    const auto overrides = model.overrides();
    const int passes = h.passes();
    keepAwake->trigger();
    EXPECT_EQ(model.noWakeAgents(), std::set<AgentKind>{AgentKind::codex});
    EXPECT_EQ(h.settings().stringArray("noWakeAgents"), std::vector<std::string>{"codex"});
    EXPECT_EQ(h.passes(), passes + 1) << "one pass at once";
    EXPECT_EQ(model.hookRows(), hookRows);
    EXPECT_EQ(model.settings(), settings);
    EXPECT_EQ(model.overrides(), overrides);
    // Codex was the only working agent, so with it excluded no agent counts as working.
    EXPECT_EQ(model.decision().reason.kind, Kind::noAgentsWorking);
    EXPECT_EQ(countShown<AgentRow>(&section), 1) << "the row stays in the list";

    // Checked off now; choosing it again lets the agent keep the computer awake.
    const auto again = section.rowMenu(codexRow);
    EXPECT_FALSE(again->actions().front()->isChecked());
    again->actions().front()->trigger();
    EXPECT_TRUE(model.noWakeAgents().empty());

    // An agent whose hooks are not installed, here one without hook support, is offered "Connect".
    AgentOverviewRow aider = codexRow;
    // A copy of the Codex row as Aider. Its menu has four entries: "Connect" in place of
    // "Disconnect", and no hooks-file entry.
    aider.agent = AgentKind::aider;
    const auto aiderMenu = section.rowMenu(aider);
    EXPECT_EQ(aiderMenu->actions().at(1)->text(), "Connect Aider");
    EXPECT_EQ(aiderMenu->actions().size(), 4);
}

// While the controller removes the agent's hooks away from the main thread, the row menu says so in
// place of the entry that asked for it, which cannot be chosen again until the outcome arrives.
TEST(AgentSection, TheRowMenuShowsAHookStepUnderWay) {
    Scene scene({AgentKind::claude, AgentKind::codex});
    AppHarness &h = scene.h;
    AppModel &model = *scene.model;
    scene.event(AgentKind::codex, "UserPromptSubmit", "x1", "/src/api");
    AgentSection section(model, nullptr);
    const AgentOverviewRow codexRow = model.rows().front();
    ASSERT_EQ(codexRow.agent, AgentKind::codex);
    // Holding keeps the hook work from finishing until finish() is called.
    h.hookWork().hold = true;
    // The second entry is "Disconnect Codex".
    section.rowMenu(codexRow)->actions().at(1)->trigger();

    const auto menu = section.rowMenu(codexRow);
    QAction *entry = menu->actions().at(1);
    EXPECT_EQ(entry->text(), "Disconnecting Codex…");
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_EQ(menu->actions().at(2)->text(), "Show hooks file in file manager");
    h.hookWork().finish();
    // Once the work is done, the same entry offers to connect again.
    EXPECT_EQ(section.rowMenu(codexRow)->actions().at(1)->text(), "Connect Codex");
}

TEST(AgentSection, TheSwitchAsksTheControllerAndFollowsItsAnswer) {
    Scene scene;
    AppModel &model = *scene.model;
    AgentSection section(model, nullptr);
    section.show();
    settle();
    PomelixSwitch *toggle = section.findChild<PomelixSwitch *>();
    ASSERT_NE(toggle, nullptr);
    // The name may come from either the accessible name or the button text; the check accepts
    // either one.
    EXPECT_EQ(toggle->accessibleName().isEmpty() ? toggle->text() : toggle->accessibleName(), "Agent");
    EXPECT_TRUE(toggle->isChecked());

    toggle->click();
    EXPECT_FALSE(model.agentOn());
    // Turning the switch off also logs a mode change with this reason.
    EXPECT_EQ(scene.h.entries(ActivityEntry::Kind::modeChanged).back().reason, "Agent mode off");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shows(&section, "No active agents right now"));

    // Turned on elsewhere (a hot key, the Home tab): the panel comes back under the row.
    model.setAgent(true);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(shows(&section, "No active agents right now"));
}

// Built by hand, because the desktop application and the process tree must exist before start(). A
// claude process with pid 100 and cwd /src/api runs under a ghostty process with pid 50, and the
// row's host is expected to come out as "Ghostty".
TEST(AgentSection, TheWaitingNoteAndTheRowNameTheTerminalTheAgentRunsIn) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    h.settings().setBool("agentOn", true);
    h.services().desktopApplications.push_back({.name = "Ghostty", .program = "ghostty"});
    h.processes().add(50, 1, "/usr/bin/ghostty", {"ghostty"});
    h.processes().add(100, 50, "/usr/bin/claude", {"claude"}, "/src/api");
    AppModel &model = h.start();
    model.connect(AgentKind::claude);
    deliver(
        h, AgentKind::claude,
        hookBody("Notification", "w1", "/src/api", R"("message":"May I delete the generated fixtures?")"));
    h.advance(8);
    ASSERT_EQ(model.rows().front().hostApp, "Ghostty");

    // On the heap, since renderLightAndDark takes it over at the end of the test.
    auto *section = new AgentSection(model, nullptr);
    EXPECT_TRUE(shows(section,
                      "Claude Code asks: \u201CMay I delete the generated fixtures?\u201D Answer it in "
                      "Ghostty."));
    // The row's place line pairs the terminal with the last part of the working folder.
    EXPECT_TRUE(shows(section, "Ghostty \u00B7 api"));
    renderLightAndDark(section, "section-waiting-in-terminal");
}

TEST(AgentSection, WhileHiddenAChangeLeavesTheRowsAloneUntilTheSectionIsShown) {
    Scene scene({AgentKind::claude});
    AgentSection section(*scene.model, nullptr);
    section.show();
    scene.event(AgentKind::claude, "UserPromptSubmit", "c1", "/src/shop");
    EXPECT_EQ(countShown<AgentRow>(&section), 1) << "shown, a change is shown at once";

    section.hide();
    // Pointers to the rows that exist now; the comparison below proves that no new rows were made.
    const QList<AgentRow *> kept = section.findChildren<AgentRow *>();
    ASSERT_EQ(kept.size(), 1);
    scene.event(AgentKind::claude, "UserPromptSubmit", "c2", "/src/api");
    ASSERT_EQ(AgentSection::active(scene.model->rows()).size(), 2u);
    settle();
    // The change marks the hidden section as stale rather than rebuilding it.
    EXPECT_TRUE(section.isStale());
    EXPECT_EQ(section.findChildren<AgentRow *>(), kept) << "nothing rebuilt while hidden";

    // Showing it again rebuilds the rows from the model and clears the stale mark.
    section.show();
    EXPECT_FALSE(section.isStale());
    EXPECT_EQ(countShown<AgentRow>(&section), 2) << "the rows are those of the model now";
    section.hide();
}

TEST(AgentSection, ThePanelOpensWithWhatChangedWhileItWasClosed) {
    Scene scene({AgentKind::claude});
    MenuPanelHost host(*scene.model);
    host.popUp(QRect(500, 0, 24, 24));
    auto *section = host.view()->findChild<AgentSection *>();
    ASSERT_NE(section, nullptr);
    // The panel's height with no rows, kept to compare against once rows have been added.
    const int bare = host.height();
    host.hide();

    scene.event(AgentKind::claude, "UserPromptSubmit", "c1", "/src/shop");
    scene.event(AgentKind::claude, "UserPromptSubmit", "c2", "/src/api");
    EXPECT_TRUE(section->isStale());
    host.popUp(QRect(500, 0, 24, 24));
    EXPECT_FALSE(section->isStale());
    EXPECT_EQ(countShown<AgentRow>(section), 2);
    EXPECT_GT(host.height(), bare) << "measured with the rows it shows";
    // The panel's height is the view's content height rounded up to a whole number.
    EXPECT_EQ(host.height(), std::ceil(host.view()->contentHeight()));
    host.hide();
}
