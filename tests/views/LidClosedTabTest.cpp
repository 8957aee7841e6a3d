// The Lid closed tab over a controller on fakes: the helper's status and button, the password
// prompt awaited, removal that waits for lid-closed mode to be off, and which switches are available.

#include "PelimorUI/window/LidClosedTab.h"
#include "PelimorApp/HelperClient.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/HelperApprovalSteps.h"
#include "platform/dbus/LogindInhibitor.h"
#include "tests/app/support/AppHarness.h"
#include "tests/views/SettingsTabsTestSupport.h"

#include <QPushButton>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

using Status = HelperLink::Status;

// In a void helper, a failed ASSERT returns only from this helper, and the test goes on with the
// failure recorded.
void clickHelperButton(LidClosedTab &tab) {
    ASSERT_NE(tab.helperButton(), nullptr);
    QTest::mouseClick(tab.helperButton(), Qt::LeftButton);
}

/// The lock the helper daemon holds while the system's sleep is disabled.
platform::LogindInhibitor lidSwitchLock() {
    // Built from the platform's LidSwitchLock names, so it appears to the app as the helper
    // daemon's own lock.
    return {std::string(platform::LidSwitchLock::what),
            std::string(platform::LidSwitchLock::who),
            std::string(platform::LidSwitchLock::why),
            std::string(platform::LidSwitchLock::mode),
            0,
            4242};
}

} // namespace

TEST(LidClosedTabTest, StatusTextAndButtonFollowTheHelper) {
    struct Case {
        Status status;
        const char *line;
        /// None: no button, since none could work here.
        const char *button;
        bool prominent;
    };
    // The expected button labels are "Remove helper" when enabled and "Set up" otherwise. Every
    // unavailable reason shows its text after "Status: " and has no button.
    const Case cases[] = {
        {Status::enabled(), "Status: Ready to use", "Remove helper", false},
        {Status::notInstalled(), "Status: Not set up", "Set up", true},
        {Status::unavailable("The helper is missing from this installation"),
         "Status: The helper is missing from this installation", nullptr, true},
        // A copy run from the build folder or a prefix of the user's own.
        {Status::unavailable(HelperClient::notBundledReason),
         "Status: Only Pelimor installed system-wide (its package) can set up the helper: install it and "
         "start that copy",
         nullptr, true},
        {Status::unavailable(HelperClient::pkexecNeededReason),
         "Status: Install the package \"pkexec\" to set up the helper", nullptr, true},
        {Status::needsApproval(), "Status: Waiting for you to approve the helper in the password prompt",
         "Set up", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh harness per case, with the helper state set before start, so the model sees that
        // state from startup.
        AppHarness h;
        h.helper().state = c.status;
        AppModel &model = h.start();
        LidClosedTab tab(model);
        showTab(tab);
        EXPECT_EQ(tab.statusLine()->text(), c.line);
        EXPECT_EQ(tab.helperButton()->isVisible(), c.button != nullptr);
        // Without a button there is nothing further to check for that case.
        if (c.button == nullptr) {
            continue;
        }
        EXPECT_EQ(tab.helperButton()->text(), c.button);
        EXPECT_EQ(tab.helperButton()->property("pelimorProminent").toBool(), c.prominent);
        // The approval steps are checked only for cases that have a button.
        EXPECT_EQ(tab.approvalSteps()->isVisible(), c.status == Status::needsApproval())
            << "the steps only while approval is awaited";
    }
}

TEST(LidClosedTabTest, SetUpAwaitsThePasswordPromptThenShowsTheHelperError) {
    AppHarness h;
    AppModel &model = h.start();
    LidClosedTab tab(model);
    showTab(tab);
    // Set before the click, so the registration that the click starts ends in this error.
    h.helper().registrationError = "the password dialog was dismissed";

    clickHelperButton(tab);
    // The click must make exactly one install request to the helper.
    EXPECT_EQ(h.journal().count("helper.install"), 1);
    // The registration's password prompt is open until it answers.
    EXPECT_EQ(tab.statusLine()->text(),
              "Status: Waiting for you to approve the helper in the password prompt");
    EXPECT_TRUE(tab.approvalSteps()->isVisible());
    // The button stays disabled while the prompt is open, so a second click cannot open a second
    // prompt.
    EXPECT_FALSE(tab.helperButton()->isEnabled()) << "no second prompt over the first";
    EXPECT_FALSE(tab.helperError()->isVisible());

    // Running the pending work delivers the prompt's answer. The tab then returns to "Not set up"
    // and shows the error with the "Helper: " prefix.
    h.runPending();
    EXPECT_EQ(tab.statusLine()->text(), "Status: Not set up");
    EXPECT_FALSE(tab.approvalSteps()->isVisible());
    EXPECT_TRUE(tab.helperButton()->isEnabled());
    EXPECT_TRUE(tab.helperError()->isVisible());
    EXPECT_EQ(tab.helperError()->text(), "Helper: the password dialog was dismissed");

    // A second try clears the error; this time the helper comes up.
    h.helper().registrationError.reset();
    // The second attempt registers cleanly and leaves the helper enabled.
    h.helper().state = Status::enabled();
    int ready = 0;
    // Counts how often the model reports the helper became ready; the test expects one report.
    model.onHelperBecameReady = [&] { ++ready; };
    clickHelperButton(tab);
    // Clicking again hides the earlier error at once, before the new attempt answers.
    EXPECT_FALSE(tab.helperError()->isVisible());
    h.runPending();
    EXPECT_EQ(tab.statusLine()->text(), "Status: Ready to use");
    EXPECT_EQ(tab.helperButton()->text(), "Remove helper");
    // The ready callback comes only after the harness clock advances, not when the status first
    // reads ready.
    h.advance(2);
    EXPECT_EQ(ready, 1) << "the window is brought up on this tab once the helper is there";
}

TEST(LidClosedTabTest, RemoveHelperSwitchesLidClosedModeOffFirstAndKeepsTheHelperWhileSleepStaysDisabled) {
    struct Case {
        const char *name;
        bool helperAnswersOff;
        bool lockListed;
        std::optional<std::string> registrationError;
        bool removed;
        const char *error;
    };
    // "lidMode off" is always requested first. Removal goes ahead if the helper confirms off, or
    // if no helper lock is listed. A listed lock means sleep is still disabled, so the helper is
    // kept. A refused removal still requests uninstall and reports the refusal.
    const Case cases[] = {
        {"confirmed off", true, false, std::nullopt, true, nullptr},
        {"daemon gone, no lock left", false, false, std::nullopt, true, nullptr},
        {"sleep still disabled", false, true, std::nullopt, false,
         "Helper: lid-closed mode could not be switched off, so the helper was not removed"},
        {"removal refused", true, false, "not authorized to remove the helper", true,
         "Helper: not authorized to remove the helper"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.helper().state = Status::enabled();
        AppModel &model = h.start();
        LidClosedTab tab(model);
        showTab(tab);
        // Whether the helper confirms that lid-closed mode is off.
        h.helper().answer = c.helperAnswersOff;
        if (c.lockListed) {
            // Listing the helper's lock makes it look as though sleep is still disabled even
            // without the helper's answer.
            h.inhibitors().inhibitors = std::vector{lidSwitchLock()};
        }
        h.helper().registrationError = c.registrationError;
        // Cleared so that only the calls made by the click are compared.
        h.journal().clear();

        clickHelperButton(tab);
        h.runPending();
        // Keeps just the two calls under test, in the order they were made.
        const std::vector<std::string> calls = h.journal().only({"helper.lidMode off", "helper.uninstall"});
        const std::vector<std::string> removed = {"helper.lidMode off", "helper.uninstall"};
        const std::vector<std::string> kept = {"helper.lidMode off"};
        EXPECT_EQ(calls, c.removed ? removed : kept);
        EXPECT_EQ(tab.helperError()->isVisible(), c.error != nullptr);
        if (c.error != nullptr) {
            EXPECT_EQ(tab.helperError()->text(), c.error);
            // A helper that stays up keeps the error past its next status check.
            h.advance(10);
            EXPECT_TRUE(tab.helperError()->isVisible());
        }
    }
}

TEST(LidClosedTabTest, SwitchesAreAvailableByHelperAndLidClosedMode) {
    struct Case {
        const char *name;
        Status status;
        bool lidMode;
        // stay awake, on battery, screen off, external off, chime
        std::array<bool, 5> enabled;
    };
    // Without the helper only the external-off switch is enabled. With the helper, every switch
    // except on-battery is enabled, and on-battery also needs lid-closed mode on.
    const Case cases[] = {
        {"no helper", Status::notInstalled(), true, {false, false, false, true, false}},
        {"helper, lid-closed mode off", Status::enabled(), false, {true, false, true, true, true}},
        {"helper, lid-closed mode on", Status::enabled(), true, {true, true, true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.helper().state = c.status;
        // The stored setting is written before start, so the model reads it on startup.
        h.settings().setBool("lidClosedMode", c.lidMode);
        AppModel &model = h.start();
        LidClosedTab tab(model);
        showTab(tab);
        const std::array<SwitchRow *, 5> rows = {tab.stayAwakeRow(), tab.onBatteryRow(), tab.screenOffRow(),
                                                 tab.externalOffRow(), tab.chimeRow()};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->isEnabled(), c.enabled[i]) << rows[i]->title().toStdString();
        }
    }
}

TEST(LidClosedTabTest, EachSwitchWritesItsSettingThroughTheController) {
    AppHarness h;
    h.helper().state = Status::enabled();
    AppModel &model = h.start();
    LidClosedTab tab(model);
    showTab(tab);
    // Counts passes from here, so only passes caused by the switches below are counted.
    const int passes = h.passes();
    // Each expectation below is the value after its one flip. Together they imply every one of
    // these settings starts on except externalOffOnLidClose.
    flip(tab.onBatteryRow());
    EXPECT_FALSE(model.settings().lidClosedOnBattery);
    flip(tab.screenOffRow());
    EXPECT_FALSE(model.screenOffOnLidClose());
    flip(tab.externalOffRow());
    EXPECT_TRUE(model.externalOffOnLidClose());
    flip(tab.chimeRow());
    EXPECT_FALSE(model.lidClosedChime());
    // Lid-closed mode is flipped last, so the on-battery switch is already set before it becomes
    // disabled.
    flip(tab.stayAwakeRow());
    EXPECT_FALSE(model.settings().lidClosedMode);
    EXPECT_FALSE(tab.onBatteryRow()->isEnabled()) << "battery follows lid-closed mode at once";
    // Only on-battery and lid-closed mode run a pass; screen, external display and chime settings
    // do not.
    EXPECT_EQ(h.passes(), passes + 2) << "the two policy settings run a pass each";
    for (const char *key : {"lidClosedOnBattery", "screenOffOnLidClose", "externalOffOnLidClose",
                            "lidClosedChime", "lidClosedMode"}) {
        // Every change must reach stored settings under its key, leaving only
        // externalOffOnLidClose true.
        EXPECT_EQ(h.settings().values.at(key).toBool(), std::string(key) == "externalOffOnLidClose") << key;
    }
}

TEST(LidClosedTabTest, TheAppStoreEditionExplainsOnly) {
    AppHarness h(AppHarness::Options{.edition = Edition::appStore, .withUpdater = false});
    AppModel &model = h.start();
    LidClosedTab tab(model);
    // This edition builds none of the helper controls, so each accessor returns null.
    EXPECT_EQ(tab.helperButton(), nullptr);
    EXPECT_EQ(tab.statusLine(), nullptr);
    EXPECT_EQ(tab.stayAwakeRow(), nullptr);
    EXPECT_TRUE(tab.findChildren<QPushButton *>().isEmpty());
    for (ThemedText *text : tab.findChildren<ThemedText *>()) {
        // The edition must not present the always-on safety line.
        EXPECT_NE(text->text(), "Lid-closed safety (always on)");
    }
}

TEST(LidClosedTabTest, Renders) {
    struct Scene {
        const char *name;
        Status status;
        bool awaiting;
        std::optional<std::string> installError;
    };
    for (const Scene &scene :
         {Scene{"lid-closed-tab", Status::enabled(), false, std::nullopt},
          Scene{"lid-closed-tab-not-set-up", Status::notInstalled(), false, std::nullopt},
          Scene{"lid-closed-tab-not-system-wide", Status::unavailable(HelperClient::notBundledReason), false,
                std::nullopt},
          Scene{"lid-closed-tab-awaiting", Status::notInstalled(), true, std::nullopt},
          Scene{"lid-closed-tab-refused", Status::notInstalled(), true,
                "the password dialog was dismissed"}}) {
        AppHarness h;
        h.helper().state = scene.status;
        h.helper().registrationError = scene.installError;
        AppModel &model = h.start();
        // The install starts before the tab exists, so the tab is built while the password prompt
        // is open.
        if (scene.awaiting) {
            model.installHelper();
        }
        // Only a scene with an install error runs the pending answer, so "awaiting" stays
        // mid-prompt while "refused" shows the failure.
        if (scene.installError) {
            h.runPending();
        }
        // Built after the model is staged, so the tab must show the current state from
        // construction on.
        LidClosedTab tab(model);
        renderLightAndDark(tab, scene.name);
    }
}
