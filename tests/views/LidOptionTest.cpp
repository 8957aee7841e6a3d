// The lid and screen options and the update row: what each offers for the edition, the helper and
// the settings, and what their controls change in the controller.

#include "PelimorUI/kit/LidOption.h"

#include "PelimorUI/kit/LidSummaryCard.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/panel/UpdateAvailableRow.h"
#include "tests/views/PanelTestSupport.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {
using Status = HelperLink::Status;
} // namespace

// Each case sets the edition, the helper's status and the stored lidClosedMode, then states the
// title, subtitle and kind of control the option must show. Only the direct edition with an
// enabled helper gets the switch, whatever the stored setting.
TEST(LidOption, TheSwitchIsOfferedOnlyWhileLidClosedModeIsAvailable) {
    struct Case {
        const char *name;
        Edition edition;
        Status helper;
        bool lidClosedMode;
        QString title;
        QString subtitle;
        // `none` means control() returns null; `setUp` and `details` are both a PillButton and
        // differ only in its text.
        enum { none, toggle, setUp, details } control;
    };
    const QString direct = QStringLiteral("Stay awake when closed");
    const QString appStore = QStringLiteral("Closing the lid puts the computer to sleep");
    const Case cases[] = {
        {"enabled, on", Edition::direct, Status::enabled(), true, direct, "Runs continue with the lid shut",
         Case::toggle},
        {"enabled, off", Edition::direct, Status::enabled(), false, direct,
         "The computer sleeps when you close it", Case::toggle},
        {"awaiting approval", Edition::direct, Status::needsApproval(), true, direct,
         "Approve it in the password prompt", Case::setUp},
        {"not installed", Edition::direct, Status::notInstalled(), true, direct, "Needs a one-time approval",
         Case::setUp},
        {"unavailable", Edition::direct, Status::unavailable("The helper is missing from this installation"),
         true, direct, "Not available in this setup", Case::details},
        {"app store", Edition::appStore, Status::enabled(), true, appStore,
         "Keep the lid open while your agents work", Case::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case, with the helper state and the setting written before start()
        // is called.
        AppHarness h(AppHarness::Options{.edition = c.edition});
        h.helper().state = c.helper;
        h.settings().setBool("lidClosedMode", c.lidClosedMode);
        AppModel &model = h.start();
        // Both sizes must show the same words and control; only the tile side differs, 40 when
        // large and 32 otherwise.
        for (const bool large : {false, true}) {
            LidOption option(model, nullptr, large);
            EXPECT_EQ(option.titleLabel()->text(), c.title);
            EXPECT_EQ(option.subtitleLabel()->text(), c.subtitle);
            EXPECT_EQ(qobject_cast<PomelixSwitch *>(option.control()) != nullptr, c.control == Case::toggle);
            auto *pill = qobject_cast<PillButton *>(option.control());
            EXPECT_EQ(pill != nullptr, c.control == Case::setUp || c.control == Case::details);
            if (pill != nullptr) {
                // Only a copy that can set the helper up offers to.
                EXPECT_EQ(pill->text(), c.control == Case::setUp ? "Set up" : "Details");
            }
            // One picture is kept, of the small option with an unavailable helper.
            if (c.control == Case::details && !large) {
                renderPanelPicture(&option, "lid-option-unavailable");
            }
            EXPECT_EQ(option.control() == nullptr, c.control == Case::none);
            // The "enabled, off" case still counts as available, so availability follows the
            // helper and the edition, not the stored setting.
            EXPECT_EQ(model.lidModeAvailable(), c.control == Case::toggle);
            EXPECT_EQ(option.look().tileSide, large ? 40 : 32);
        }
    }
}

// The control is swapped in place: a Set up pill while the helper is not installed, then a switch
// once it is enabled.
TEST(LidOption, TheSwitchStoresTheSettingRunsAPassAndTheOptionFollowsTheHelper) {
    AppHarness h;
    h.helper().state = Status::notInstalled();
    h.settings().setBool("lidClosedMode", false);
    AppModel &model = h.start();
    LidOption option(model, nullptr, false);
    EXPECT_NE(qobject_cast<PillButton *>(option.control()), nullptr);
    // The option was built with a null coordinator, so the click has nothing to reach; the test
    // only needs it not to fail.
    qobject_cast<PillButton *>(option.control())->click(); // no coordinator: nothing happens

    h.helper().state = Status::enabled();
    // After the refresh, control() is fetched again, because the option now holds a different
    // widget.
    model.refreshInstallState();
    auto *toggle = qobject_cast<PomelixSwitch *>(option.control());
    ASSERT_NE(toggle, nullptr) << "the approved helper brings the switch";
    EXPECT_FALSE(toggle->isChecked());
    // The pass count is read just before the click, so exactly one more pass must come from the
    // switch alone.
    const int passes = h.passes();
    toggle->click();
    EXPECT_TRUE(model.settings().lidClosedMode);
    EXPECT_TRUE(h.settings().boolean("lidClosedMode")) << "saved";
    EXPECT_EQ(h.passes(), passes + 1);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(option.subtitleLabel()->text(), "Runs continue with the lid shut");
    renderPanelPicture(&option, "lid-option-switch");
    // The large copy is built after the setting is on, so its picture shows the switch checked.
    LidOption large(model, nullptr, true);
    renderPanelPicture(&large, "lid-option-large");
}

// The option follows the model both ways: its own switch turns keepScreenOn on, and
// setKeepScreenOn(false) on the model turns the icon back to moon.zzz.
TEST(ScreenOption, TheSwitchKeepsTheScreenOnAndTheIconAndWordsFollow) {
    AppHarness h;
    AppModel &model = h.start();
    ScreenOption option(model);
    EXPECT_EQ(option.symbol(), "moon.zzz");
    EXPECT_EQ(option.subtitleLabel()->text(), "Turns off and locks as usual");
    qobject_cast<PomelixSwitch *>(option.control())->click();
    EXPECT_TRUE(model.keepScreenOn());
    EXPECT_EQ(option.symbol(), "sun.max");
    EXPECT_EQ(option.subtitleLabel()->text(), "Stays on and unlocked while awake");
    renderPanelPicture(&option, "screen-option-on");
    model.setKeepScreenOn(false);
    EXPECT_EQ(option.symbol(), "moon.zzz");
}

TEST(UpdateAvailableRow, NamesTheVersionAndItsButtonRunsTheInstallAction) {
    int installs = 0;
    // The lambda counts calls, so one click of the pill must leave installs at 1.
    UpdateAvailableRow row(QStringLiteral("1.2.0"), [&] { ++installs; });
    EXPECT_EQ(row.titleLabel()->text(), "Update available");
    EXPECT_EQ(row.subtitleLabel()->text(), "Pelimor 1.2.0 is ready to install");
    qobject_cast<PillButton *>(row.control())->click();
    EXPECT_EQ(installs, 1);
    renderPanelPicture(&row, "update-row");
}

// The card stays hidden until the model holds a summary, and Dismiss clears that summary.
TEST(LidSummaryCard, ShowsTheSummaryWithThreeAgentsAtMostAndDismissClearsIt) {
    AppHarness h;
    AppModel &model = h.start();
    QWidget panel;
    auto &card = *new LidSummaryCard(model, &panel);
    EXPECT_TRUE(card.isHidden());
    // A neutral note like every other note, so it looks the same as they do.
    EXPECT_EQ(card.tone(), Note::Tone::neutral);
    // The cast reaches the base Card's colors, which must be the neutral note colors.
    EXPECT_EQ(static_cast<Card &>(card).colors(), Theme::noteNeutral);
    // The summary names five agents, ordered by seconds from 3000 down to 300, to show that only
    // three appear. The lid was closed 7200 seconds before now.
    LidSummary summary{.closedAt = h.now() - 7200,
                       .openedAt = h.now(),
                       .awakeSeconds = 6000,
                       .agents = {{AgentKind::claude, "shop", 3000},
                                  {AgentKind::codex, "api", 1800},
                                  {AgentKind::gemini, std::nullopt, 900},
                                  {AgentKind::cursor, "web", 600},
                                  {AgentKind::qwen, "ml", 300}},
                       .batteryStart = 80,
                       .batteryEnd = 62,
                       .peakThermal = ThermalLevel::fair};
    model.setLidSummary(summary);
    EXPECT_FALSE(card.isHidden());
    const QStringList lines = card.shownLines();
    // 1 + 1 + 3 + 1 = 6 lines: a first line, the headline at index 1, three of the five agents,
    // and the power line last.
    ASSERT_EQ(lines.size(), 1 + 1 + 3 + 1) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1].toStdString(), summary.headline());
    EXPECT_EQ(lines.last().toStdString(), summary.powerLine());
    // With no safety stops, the power line says so and uses the secondary color.
    EXPECT_TRUE(lines.last().endsWith("no safety stops"));
    EXPECT_EQ(card.powerLine()->color(), Theme::secondary);
    renderPanelPicture(&card, "lid-summary");

    // One safety stop is enough to turn the power line to the danger color.
    summary.safetyStops = {"Battery at 19%"};
    model.setLidSummary(summary);
    EXPECT_EQ(card.powerLine()->color(), Theme::danger);
    // Dismiss empties the model's lidSummary, and the card hides in response.
    named(&card, "Dismiss")->click();
    EXPECT_FALSE(model.lidSummary());
    EXPECT_TRUE(card.isHidden());
}
