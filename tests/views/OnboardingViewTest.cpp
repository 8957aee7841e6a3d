// The welcome screen on a controller from the scenario harness: its steps, their done marks and
// actions in both editions, the agent tiles, Done, and its pictures in light and dark.

#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorApp/HelperClient.h"
#include "PelimorUI/preview/PreviewStage.h"

#include "PelimorUI/kit/FinishSetupNote.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/SetupStepList.h"
#include "PelimorUI/onboarding/WelcomeAgentPicker.h"
#include "PelimorUI/onboarding/WelcomeStep.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/RenderedImage.h"
#include "tests/support/RendersFolder.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

using State = PreviewStage::State;

/// The view as its window shows it, with a record of its `close` calls.
struct Welcome {
    // The close callback only counts calls. The view is shown at the main window's size but kept
    // off screen, so layout and visibility are real without a window appearing.
    explicit Welcome(AppModel &model) : view(model, [this] { ++closes; }) {
        view.resize(940, 760);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
    }

    // Only visible steps count, sorted by their y, so the order is the one on screen whatever
    // order `findChildren` gives.
    std::vector<WelcomeStep *> steps() const {
        std::vector<WelcomeStep *> found;
        for (WelcomeStep *step : view.findChildren<WelcomeStep *>()) {
            if (step->isVisibleTo(&view)) {
                found.push_back(step);
            }
        }
        std::sort(found.begin(), found.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        return found;
    }
    // Looks through the visible steps only. It returns nullptr when none has this title.
    WelcomeStep *step(const QString &title) const {
        for (WelcomeStep *step : steps()) {
            if (step->title() == title) {
                return step;
            }
        }
        return nullptr;
    }
    // Null either when the step is missing or when its action is not a button. The app-store
    // connect step begins with no action at all.
    QAbstractButton *button(const QString &title) const {
        WelcomeStep *found = step(title);
        return found ? qobject_cast<QAbstractButton *>(found->action()) : nullptr;
    }
    // Empty when there is no picker or it is hidden. The sort by row then column makes index 0 the
    // top-left tile.
    std::vector<QAbstractButton *> tiles() const {
        std::vector<QAbstractButton *> tiles;
        if (auto *picker = view.findChild<WelcomeAgentPicker *>(); picker && picker->isVisibleTo(&view)) {
            for (QAbstractButton *tile : picker->findChildren<QAbstractButton *>()) {
                if (tile->isVisibleTo(picker)) {
                    tiles.push_back(tile);
                }
            }
            std::sort(tiles.begin(), tiles.end(),
                      [](auto *a, auto *b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        }
        return tiles;
    }
    /// The footer's sentence as shown.
    QString footer() const {
        // Matches only the tray wording at the start of the text. The no-tray sentence starts
        // differently, so it yields an empty string here, which is why that test has its own
        // lookup.
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("Pelimor lives in your system tray"))) {
                return label->text();
            }
        }
        return {};
    }

    // Declared before `view`, so it is initialised before the view is built and any close callback
    // can count into it.
    int closes = 0;
    OnboardingView view;
};

// The first step's title. It is the same in both editions and is the key for most lookups.
const QString connectTitle = QStringLiteral("Connect your agents");

} // namespace

TEST(OnboardingView, DirectEditionWithNothingFoundOffersADisabledConnect) {
    AppHarness h;
    // The hook tool is present but no agent's settings file exists, so nothing is found.
    h.installHookTool();
    Welcome w(h.start());

    std::vector<std::pair<int, QString>> shown;
    for (WelcomeStep *step : w.steps()) {
        shown.emplace_back(step->number(), step->title());
    }
    // Direct edition: five steps, with the lid step second.
    EXPECT_EQ(shown, (std::vector<std::pair<int, QString>>{{1, connectTitle},
                                                           {2, "Keep awake when the lid is closed"},
                                                           {3, "Allow safety alerts"},
                                                           {4, "Open Pelimor at login"},
                                                           {5, "System tray only"}}));
    EXPECT_FALSE(w.step(connectTitle)->isDone());
    EXPECT_EQ(w.step(connectTitle)->detail(),
              "No agents found yet. Install Claude Code, Codex, Gemini CLI or Cursor.");
    ASSERT_NE(w.button(connectTitle), nullptr);
    EXPECT_EQ(w.button(connectTitle)->text(), "Connect");
    // Nothing was found, so there is nothing to connect and the button cannot be pressed.
    EXPECT_FALSE(w.button(connectTitle)->isEnabled());
    EXPECT_EQ(w.footer(), "Pelimor lives in your system tray. Both modes start off.");
    // Only the app-store edition has the picker.
    EXPECT_EQ(w.view.findChild<WelcomeAgentPicker *>(), nullptr);
    // The steps' buttons are the kit's plain pills, like Done's prominent one: no platform buttons.
    for (const QString &title : {connectTitle, QStringLiteral("Keep awake when the lid is closed"),
                                 QStringLiteral("Allow safety alerts")}) {
        auto *pill = qobject_cast<PillButton *>(w.button(title));
        ASSERT_NE(pill, nullptr) << title.toStdString();
        EXPECT_FALSE(pill->pillStyle().prominent);
    }
    // The only buttons present are of the kit's types. A platform push button anywhere would fail
    // this.
    EXPECT_TRUE(w.view.findChildren<QPushButton *>().isEmpty());
}

TEST(OnboardingView, ConnectWritesTheFoundAgentsHooksAndTurnsAgentModeOn) {
    AppHarness h;
    h.installHookTool();
    // A settings file for Claude Code and a config file for Codex make both count as found.
    h.writeHomeFile(".claude/settings.json", "{}");
    h.writeHomeFile(".codex/config.toml", "");
    AppModel &model = h.start();
    Welcome w(model);
    EXPECT_EQ(w.step(connectTitle)->detail(), "Found Claude Code, Codex.");
    EXPECT_EQ(w.footer(), "Pelimor lives in your system tray. Both modes start off.");

    // With the hook work not held back, the outcome is in by the time the click returns.
    QTest::mouseClick(w.button(connectTitle), Qt::LeftButton);
    EXPECT_EQ(model.connectedCount(), 2);
    EXPECT_TRUE(model.agentOn());
    EXPECT_TRUE(w.step(connectTitle)->isDone());
    // Codex still has to approve the hooks: named in the detail.
    EXPECT_EQ(w.step(connectTitle)->detail(),
              "Claude Code, Codex connected. Next: Codex needs a quick step, shown below.");
    EXPECT_EQ(w.button(connectTitle)->text(), "Done");
    EXPECT_FALSE(w.button(connectTitle)->isEnabled());
    EXPECT_EQ(w.footer(), "Pelimor lives in your system tray. Agent mode is on, so your computer "
                          "stays awake while your agents work.");
    // The hook entry has been written into Claude Code's settings file.
    EXPECT_TRUE(h.homeFile(".claude/settings.json")->find("pelimor-hook") != std::string::npos);
}

// The hooks are written away from the main thread: until the outcome is in, the step reads
// Connecting… and takes no second click, and Agent mode follows the outcome even when the welcome
// has closed meanwhile.
TEST(OnboardingView, ConnectShowsItsStepAtWorkAndTurnsAgentModeOnWhenTheOutcomeArrives) {
    for (const bool closedMeanwhile : {false, true}) {
        SCOPED_TRACE(closedMeanwhile ? "welcome closed meanwhile" : "welcome open");
        AppHarness h;
        h.installHookTool();
        h.writeHomeFile(".claude/settings.json", "{}");
        AppModel &model = h.start();
        // Holding the hook work keeps the outcome from arriving until `finish`.
        h.hookWork().hold = true;
        auto w = std::make_unique<Welcome>(model);

        QTest::mouseClick(w->button(connectTitle), Qt::LeftButton);
        // While the work runs, the button reads Connecting… and is disabled, so a second click
        // cannot start it again.
        EXPECT_EQ(w->button(connectTitle)->text(), QStringLiteral("Connecting…"));
        EXPECT_FALSE(w->button(connectTitle)->isEnabled());
        EXPECT_FALSE(model.agentOn());
        EXPECT_EQ(model.connectedCount(), 0);

        if (closedMeanwhile) {
            // Destroys the Welcome and its view before the outcome arrives.
            w.reset();
        }
        // Delivering the outcome connects the one found agent and turns Agent mode on, with or
        // without the view.
        h.hookWork().finish();
        EXPECT_EQ(model.connectedCount(), 1);
        EXPECT_TRUE(model.agentOn());
        // The view is only touched when it still exists.
        if (!closedMeanwhile) {
            EXPECT_EQ(w->button(connectTitle)->text(), "Done");
            EXPECT_FALSE(w->button(connectTitle)->isEnabled());
            EXPECT_TRUE(w->step(connectTitle)->isDone());
        }
    }
}

// Without a tray the main window is where Pelimor lives (closing it quits), and the footer says so;
// a tray that comes up later is named at the footer's next change.
TEST(OnboardingView, OnADesktopWithoutATrayTheFooterNamesThisWindow) {
    AppHarness h;
    h.installHookTool();
    AppModel &model = h.start();
    bool tray = false;
    // The third argument is asked whether a tray exists. It captures `tray` by reference, so
    // changing the variable changes later answers.
    OnboardingView view(
        model, [] {}, [&tray] { return tray; });
    // Uses `contains` rather than `startsWith`, so both the tray and the no-tray footers are
    // found.
    const auto footer = [&view] {
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text().contains(QStringLiteral("Pelimor lives in"))) {
                return label->text();
            }
        }
        return QString();
    };
    EXPECT_EQ(footer(),
              "Your desktop shows no system tray, so Pelimor lives in this window. Both modes start off.");
    // Changing the flag alone redraws nothing. The footer takes the new answer at its next change,
    // caused here by turning Agent mode on.
    tray = true;
    model.setAgent(true);
    EXPECT_EQ(footer(), "Pelimor lives in your system tray. Agent mode is on, so your computer stays awake "
                        "while your agents work.");
    // The static form computes the same sentence from the model and a tray flag, without a view.
    EXPECT_EQ(OnboardingView::footer(model, false),
              "Your desktop shows no system tray, so Pelimor lives in this window. Agent mode is on, so your "
              "computer stays awake while your agents work.");
}

TEST(OnboardingView, TheFirstStepsDetailFollowsWhatIsConnectedFoundAndPending) {
    struct Case {
        const char *name;
        State state;
        Edition edition;
        QString detail;
    };
    // The connected agents, the agents found but not connected, and the connected agents still
    // waiting for a step each add their own part. The app store has its own wording for none and
    // for some.
    const Case cases[] = {
        {"one waiting for a step, one found",
         {.connected = {AgentKind::codex}, .found = {AgentKind::cursor}, .unverified = {AgentKind::codex}},
         Edition::direct,
         "Codex connected. Cursor found. Next: Codex needs a quick step, shown below."},
        {"two waiting",
         {.connected = {AgentKind::codex, AgentKind::gemini},
          .unverified = {AgentKind::codex, AgentKind::gemini}},
         Edition::direct,
         "Codex, Gemini CLI connected. Next: Codex, Gemini CLI need a quick step, shown below."},
        {"connected and verified",
         {.connected = {AgentKind::claude}},
         Edition::direct,
         "Claude Code connected."},
        {"app store, none yet",
         {.connected = {}},
         Edition::appStore,
         "Pick the agents you use below. Pelimor asks once for access to each one's settings folder."},
        {"app store, one of many",
         {.connected = {AgentKind::claude}},
         Edition::appStore,
         "Claude Code connected. Add more below, or later under Agents."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h({.edition = c.edition});
        AppModel &model = h.start();
        // Stages the connected, found and unverified sets straight into the model, without running
        // the connect work.
        PreviewStage::stage(model, c.state);
        EXPECT_EQ(OnboardingView::agentsDetail(model), c.detail);
    }
}

TEST(OnboardingView, TheFinishSetupNoteShowsOnlyTheFirstPendingAgent) {
    AppHarness h;
    AppModel &model = h.start();
    Welcome w(model);
    // Two agents wait for a step, and the title below must name only the first.
    PreviewStage::stage(model, {.connected = {AgentKind::codex, AgentKind::gemini},
                                .unverified = {AgentKind::codex, AgentKind::gemini}});
    QStringList titles;
    for (QLabel *label : w.view.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&w.view) && label->text().startsWith(QStringLiteral("Finish connecting "))) {
            titles << label->text();
        }
    }
    EXPECT_EQ(titles, QStringList{"Finish connecting Codex"});

    // The panel's own note, with the numbered step list, not a look-alike of it.
    std::vector<FinishSetupNote *> notes;
    for (FinishSetupNote *note : w.view.findChildren<FinishSetupNote *>()) {
        if (note->isVisibleTo(&w.view)) {
            notes.push_back(note);
        }
    }
    // Exactly one finish-setup note is visible, the panel's own kind.
    ASSERT_EQ(notes.size(), 1u);
    auto *list = notes.front()->findChild<SetupStepList *>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(model.pendingSetup().size(), 2u);
    // Its step list is the first pending agent's, although two are pending.
    EXPECT_EQ(list->steps().size(), model.pendingSetup().front().steps.size());

    // The note goes once the agent has nothing left to finish.
    PreviewStage::stage(model, {.connected = {AgentKind::codex}});
    for (FinishSetupNote *note : w.view.findChildren<FinishSetupNote *>()) {
        EXPECT_FALSE(note->isVisibleTo(&w.view));
    }
}

TEST(OnboardingView, AppStoreEditionConnectsAgentsOneTileAtATime) {
    AppHarness h({.edition = Edition::appStore});
    h.installHookTool();
    AppModel &model = h.start();
    Welcome w(model);

    std::vector<std::pair<int, QString>> shown;
    for (WelcomeStep *step : w.steps()) {
        shown.emplace_back(step->number(), step->title());
    }
    // App-store edition: four steps, with no lid step.
    EXPECT_EQ(shown, (std::vector<std::pair<int, QString>>{{1, connectTitle},
                                                           {2, "Allow safety alerts"},
                                                           {3, "Open Pelimor at login"},
                                                           {4, "System tray only"}}));
    EXPECT_EQ(w.step(connectTitle)->action(), nullptr) << "the tiles do the connecting";

    std::vector<QAbstractButton *> tiles = w.tiles();
    QStringList names;
    for (QAbstractButton *tile : tiles) {
        names << tile->accessibleName();
    }
    // One tile per agent, read in row order.
    EXPECT_EQ(names, (QStringList{"Connect Claude Code", "Connect Codex", "Connect Gemini CLI",
                                  "Connect Cursor", "Connect Copilot CLI", "Connect Qwen Code",
                                  "Connect Factory Droid", "Connect Antigravity"}));
    ASSERT_EQ(tiles.size(), 8u);
    // Tiles 0 to 3 share the first row, and tile 4 starts a lower one.
    EXPECT_EQ(tiles[0]->y(), tiles[3]->y()) << "four to a row";
    EXPECT_LT(tiles[3]->y(), tiles[4]->y());

    // A refused folder is a cancellation: no error, the tile stays.
    h.folderChooser().answer = [](const auto &) { return std::optional<std::filesystem::path>(); };
    QTest::mouseClick(tiles[1], Qt::LeftButton);
    EXPECT_EQ(model.connectedCount(), 0);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_FALSE(model.agentOn());

    // Grants exactly the folder that was asked for.
    h.folderChooser().answer = [](const auto &request) { return std::optional(request.folder); };
    QTest::mouseClick(w.tiles()[0], Qt::LeftButton);
    // Runs pending deferred deletions, so a tile removed with `deleteLater` is gone before the
    // tiles are counted again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.connectedCount(), 1);
    EXPECT_TRUE(model.agentOn());
    // The connected agent's tile is gone, so Codex moves to the first place.
    EXPECT_EQ(w.tiles().size(), 7u);
    EXPECT_EQ(w.tiles()[0]->accessibleName(), "Connect Codex");
    ASSERT_NE(w.button(connectTitle), nullptr);
    // Once one agent is connected, the step gains a disabled Done button.
    EXPECT_EQ(w.button(connectTitle)->text(), "Done");
    EXPECT_FALSE(w.button(connectTitle)->isEnabled());
    EXPECT_TRUE(w.step(connectTitle)->detail().endsWith(" Add more below, or later under Agents."));
}

TEST(OnboardingView, TheSafetyStepFollowsTheNotificationPermission) {
    struct Case {
        AlertPermission permission;
        QString label;
        bool enabled;
        bool done;
        bool offDetail;
    };
    // Each permission state gives its own button label, enabled state, done mark, and whether the
    // detail explains that notifications are off.
    const Case cases[] = {
        {AlertPermission::notAsked, "Allow", true, false, false},
        {AlertPermission::off, "Open Settings", true, false, true},
        {AlertPermission::allowed, "Done", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        AppHarness h;
        h.notifier().current = c.permission;
        Welcome w(h.start());
        h.runPending(); // the permission's answer arrives on the main queue
        const QString title = QStringLiteral("Allow safety alerts");
        EXPECT_EQ(w.button(title)->text(), c.label);
        EXPECT_EQ(w.button(title)->isEnabled(), c.enabled);
        EXPECT_EQ(w.step(title)->isDone(), c.done);
        EXPECT_EQ(
            w.step(title)->detail().startsWith("Notifications are off for Pelimor. Turn them on in Settings"),
            c.offDetail);
    }
}

TEST(OnboardingView, TheSwitchesChangeTheControllerAndTickTheirSteps) {
    AppHarness h;
    AppModel &model = h.start();
    Welcome w(model);
    // The dock is shown at first, so "System tray only" starts unchecked.
    ASSERT_TRUE(model.showInDock());
    auto *menuBarOnly = qobject_cast<PomelixSwitch *>(w.step("System tray only")->action());
    ASSERT_NE(menuBarOnly, nullptr);
    EXPECT_FALSE(menuBarOnly->isChecked());
    // One click hides the dock icon in the model and ticks the step.
    QTest::mouseClick(menuBarOnly, Qt::LeftButton);
    EXPECT_FALSE(model.showInDock());
    EXPECT_TRUE(w.step("System tray only")->isDone());

    auto *login = qobject_cast<PomelixSwitch *>(w.step("Open Pelimor at login")->action());
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login, Qt::LeftButton);
    // The switch reaches the harness's login item as well as the model.
    EXPECT_TRUE(h.loginItem().enabled);
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_TRUE(w.step("Open Pelimor at login")->isDone());
}

TEST(OnboardingView, ReturnIsDoneWhichRecordsTheWelcomeAndLeavesAgentModeAloneWithoutAgents) {
    AppHarness h;
    AppModel &model = h.start();
    Welcome w(model);
    // Return triggers Done: the close callback runs once and the welcome is recorded as done.
    QTest::keyClick(&w.view, Qt::Key_Return);
    EXPECT_EQ(w.closes, 1);
    EXPECT_TRUE(model.onboardingDone());
    // No agent is connected, so Done leaves Agent mode off.
    EXPECT_FALSE(model.agentOn());

    // With an agent connected, Done turns Agent mode on.
    AppHarness connected;
    connected.installHookTool();
    connected.writeHomeFile(".claude/settings.json", "{}");
    AppModel &other = connected.start();
    // Connected before the view is built, so the footer already says Done will turn Agent mode on.
    other.connect(AgentKind::claude);
    Welcome second(other);
    EXPECT_EQ(second.footer(), "Pelimor lives in your system tray. Agent mode turns on when you click Done.");
    QTest::mouseClick(second.view.doneButton(), Qt::LeftButton);
    EXPECT_TRUE(other.agentOn());
    EXPECT_TRUE(other.onboardingDone());
    EXPECT_EQ(second.closes, 1);
}

TEST(OnboardingView, RendersInLightAndDarkInBothEditions) {
    // The folder must exist before `save` can write into it.
    QDir().mkpath(QString::fromStdString(pelimor::testing::rendersFolder().string()));
    for (const Edition edition : {Edition::direct, Edition::appStore}) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // Each edition, colour scheme and pending state gets its own picture.
            for (const bool pending : {false, true}) {
                AppHarness h({.edition = edition});
                AppModel &model = h.start();
                // As a first start meets it: one agent connected, two found; or with the connected one
                // waiting for a finishing step, which makes the steps taller than the window.
                PreviewStage::stage(
                    model, {.connected = {pending ? AgentKind::codex : AgentKind::claude},
                            .found = {pending ? AgentKind::claude : AgentKind::codex, AgentKind::gemini},
                            .unverified = pending ? std::vector{AgentKind::codex} : std::vector<AgentKind>{},
                            .helper = HelperLink::Status::notInstalled()});
                OnboardingView view(model, [] {});
                view.setFixedSize(PreviewRenderer::windowSize);
                const QImage image = PreviewRenderer::grab(&view, 940, 1, scheme);
                const QString name =
                    QStringLiteral("%1/welcome-%2-%3%4.png")
                        .arg(QString::fromStdString(pelimor::testing::rendersFolder().string()),
                             edition == Edition::direct ? "direct" : "appstore",
                             scheme == ColorScheme::dark ? "dark" : "light", pending ? "-pending" : "");
                EXPECT_TRUE(image.save(name));
                EXPECT_EQ(blankOrCut(image), "") << name.toStdString();
                // The grab keeps the fixed window size, so pictures line up with one another.
                EXPECT_EQ(image.size(), PreviewRenderer::windowSize);
            }
        }
    }
}

TEST(OnboardingView, TheLidStepTurnsTheHelperOnAndIsDoneOnceItRuns) {
    AppHarness h;
    AppModel &model = h.start();
    Welcome w(model);
    const QString title = QStringLiteral("Keep awake when the lid is closed");
    ASSERT_NE(w.button(title), nullptr);
    EXPECT_EQ(w.button(title)->text(), "Turn on");
    EXPECT_FALSE(w.step(title)->isDone());

    // The helper is set to report running before the click, so the install ends with lid mode
    // available.
    h.helper().state = HelperLink::Status::enabled();
    QTest::mouseClick(w.button(title), Qt::LeftButton);
    // Delivers the install's outcome queued on the main queue.
    h.runPending();
    // The harness's journal shows the click led to exactly one install.
    EXPECT_EQ(h.journal().count("helper.install"), 1);
    EXPECT_TRUE(model.lidModeAvailable());
    EXPECT_TRUE(w.step(title)->isDone());
    EXPECT_EQ(w.button(title)->text(), "Done");
    EXPECT_FALSE(w.button(title)->isEnabled());
}

// A copy that cannot set up the helper (run from the build folder, say) offers no "Turn on" that
// could only fail, and the step says what would help.
TEST(OnboardingView, TheLidStepOfACopyThatCannotSetUpTheHelperSaysWhatWouldHelp) {
    AppHarness h;
    // This state is set before `start`, so the view first sees a helper that cannot be set up.
    h.helper().state = HelperLink::Status::unavailable(HelperClient::notBundledReason);
    AppModel &model = h.start();
    Welcome w(model);
    const QString title = QStringLiteral("Keep awake when the lid is closed");
    ASSERT_NE(w.button(title), nullptr);
    EXPECT_FALSE(w.button(title)->isEnabled());
    EXPECT_FALSE(w.step(title)->isDone());
    // The detail is the reason as given, word for word.
    EXPECT_EQ(w.step(title)->detail(), QString::fromUtf8(HelperClient::notBundledReason));
    // A click on the disabled button starts no install.
    QTest::mouseClick(w.button(title), Qt::LeftButton);
    h.runPending();
    EXPECT_EQ(h.journal().count("helper.install"), 0);

    // pkexec installed meanwhile on a system-wide copy: the step offers "Turn on" again.
    h.helper().state = HelperLink::Status::notInstalled();
    // Re-reads the helper's state, and the view follows once the queued outcome is delivered.
    model.refreshInstallState();
    h.runPending();
    EXPECT_TRUE(w.button(title)->isEnabled());
    EXPECT_EQ(w.step(title)->detail(),
              "Runs continue with the lid shut. The system then asks once for an administrator's password.");

    // The unavailable state is restored and delivered before each new view, so each picture shows
    // the disabled step.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        h.helper().state = HelperLink::Status::unavailable(HelperClient::notBundledReason);
        model.refreshInstallState();
        h.runPending();
        OnboardingView view(model, [] {});
        view.setFixedSize(PreviewRenderer::windowSize);
        const QImage image = PreviewRenderer::grab(&view, 940, 1, scheme);
        const QString name = QStringLiteral("%1/welcome-direct-%2-not-system-wide.png")
                                 .arg(QString::fromStdString(pelimor::testing::rendersFolder().string()),
                                      scheme == ColorScheme::dark ? "dark" : "light");
        EXPECT_TRUE(image.save(name));
        EXPECT_EQ(blankOrCut(image), "") << name.toStdString();
    }
}
