// The Settings tab over a controller on fakes: every control hands its change to the controller,
// which stores it in the preferences file, and a relaunch reading that file shows it again.

#include "PelimorUI/window/GeneralTab.h"
#include "PelimorApp/IniSettingsStore.h"
#include "PelimorApp/LoginItem.h"
#include "PelimorApp/UpdateChecking.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/PopupMenu.h"
#include "PelimorUI/window/UpdatesSection.h"
#include "tests/app/support/AppHarness.h"
#include "tests/views/SettingsTabsTestSupport.h"

#include <QPushButton>
#include <QSlider>
#include <functional>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// A row counts as on when its switch is checked.
bool isOn(SwitchRow *row) {
    return row->toggle()->isChecked();
}

/// A controller whose preferences live in a real settings file, read afresh at every launch.
class PreferencesFile {
public:
    // The settings service is pointed at the file before start(), so the first launch already
    // reads and writes it.
    explicit PreferencesFile(AppHarness::Options options = {}) : h(options) { useFile(); }

    AppModel &start() { return h.start(); }
    /// Quits and launches again on a new store that reads the same file.
    AppModel &relaunch() {
        // Stops the running controller, then puts a new store on the same path, so values can only
        // come back through the file, not from the old store's memory.
        h.stop();
        useFile();
        return h.start();
    }
    /// The value the file holds for `key`, as a new reader finds it.
    std::optional<QVariant> stored(std::string_view key) const { return IniSettingsStore(path()).value(key); }

    std::filesystem::path path() const { return folder.path() / "pelimor.conf"; }

    // Declared before h, so the folder is built first and destroyed after the harness that uses
    // its file.
    TempFolder folder;
    AppHarness h;

private:
    // Must run before h.start(); both the constructor and relaunch call it first.
    void useFile() { h.services().settings = std::make_shared<IniSettingsStore>(path()); }
};

} // namespace

TEST(GeneralTabTest, EveryControlGoesThroughTheControllerToTheFileAndBackAfterARelaunch) {
    // control names the trace; change acts through the tab, holds checks the model, and shows
    // checks the widgets.
    struct Case {
        const char *control;
        /// The preference written; none for the login item, which the system keeps.
        const char *key;
        std::function<void(GeneralTab &)> change;
        std::function<bool(AppModel &)> holds;
        std::function<bool(GeneralTab &)> shows;
    };
    // Builds a shows-check from a pointer to one of the tab's menu getters and the text that menu
    // must display.
    const auto menuShows = [](PopupMenu *(GeneralTab::*menu)() const, const char *text) {
        return [menu, text](GeneralTab &tab) { return (tab.*menu)()->currentText() == text; };
    };
    // Each menu index is expected to map to a stored number of seconds. Linger index 3 is "15 more
    // minutes" = 900, waiting index 3 is "2 hours" = 7200, and stalled index 2 is "30 minutes" =
    // 1800.
    const Case cases[] = {
        {"appearance", "appearance", [](GeneralTab &t) { t.appearanceMenu()->choose(2); },
         [](AppModel &m) { return m.appearance() == Appearance::dark; },
         menuShows(&GeneralTab::appearanceMenu, "Dark")},
        {"menu bar only", "showInDock", [](GeneralTab &t) { flip(t.menuBarOnlyRow()); },
         [](AppModel &m) { return !m.showInDock(); }, [](GeneralTab &t) { return isOn(t.menuBarOnlyRow()); }},
        {"open at login", nullptr, [](GeneralTab &t) { flip(t.openAtLoginRow()); },
         [](AppModel &m) { return m.launchAtLogin(); },
         [](GeneralTab &t) { return isOn(t.openAtLoginRow()); }},
        {"after the last agent", "afterWorkLinger", [](GeneralTab &t) { t.lingerMenu()->choose(3); },
         [](AppModel &m) { return m.settings().afterWorkLinger == 900; },
         menuShows(&GeneralTab::lingerMenu, "15 more minutes")},
        {"waiting on you", "waitingGrace", [](GeneralTab &t) { t.waitingMenu()->choose(3); },
         [](AppModel &m) { return m.settings().waitingOnUserGrace == 7200; },
         menuShows(&GeneralTab::waitingMenu, "2 hours")},
        {"looks stalled", "stalledGrace", [](GeneralTab &t) { t.stalledMenu()->choose(2); },
         [](AppModel &m) { return m.settings().stalledGrace == 1800; },
         menuShows(&GeneralTab::stalledMenu, "30 minutes")},
        {"default duration: no limit stores 0", "manualDefault",
         [](GeneralTab &t) { t.manualDefaultMenu()->choose(5); },
         [](AppModel &m) { return m.manualDefault() == 0; },
         menuShows(&GeneralTab::manualDefaultMenu, "No limit")},
        {"battery floor", "batteryFloor", [](GeneralTab &t) { t.batteryFloorSlider()->setValue(55); },
         [](AppModel &m) { return m.settings().batteryFloor == 55; },
         [](GeneralTab &t) {
             // Both the slider position and the label next to it must show the new floor.
             return t.batteryFloorSlider()->value() == 55 && t.batteryFloorValue()->text() == "55%";
         }},
        {"temperature cut-off", "thermalStricter", [](GeneralTab &t) { t.thermalMenu()->choose(1); },
         [](AppModel &m) { return m.settings().thermalCutoff == ThermalLevel::fair; },
         menuShows(&GeneralTab::thermalMenu, "At the first sign of heat")},
        {"safety alerts", "safetyAlerts", [](GeneralTab &t) { flip(t.safetyAlertsRow()); },
         [](AppModel &m) { return !m.safetyAlerts(); },
         [](GeneralTab &t) { return !isOn(t.safetyAlertsRow()); }},
        {"only while plugged in", "onlyWhenPluggedIn", [](GeneralTab &t) { flip(t.pluggedInRow()); },
         [](AppModel &m) { return m.settings().onlyWhenPluggedIn; },
         [](GeneralTab &t) { return isOn(t.pluggedInRow()); }},
        {"low power mode", "respectLowPowerMode", [](GeneralTab &t) { flip(t.lowPowerRow()); },
         [](AppModel &m) { return !m.settings().respectLowPowerMode; },
         [](GeneralTab &t) { return !isOn(t.lowPowerRow()); }},
        {"keep the screen on", "keepScreenOn", [](GeneralTab &t) { flip(t.keepScreenOnRow()); },
         [](AppModel &m) { return m.keepScreenOn(); },
         [](GeneralTab &t) { return isOn(t.keepScreenOnRow()); }},
        {"keyboard shortcuts", "shortcutsEnabled", [](GeneralTab &t) { flip(t.shortcutsRow()); },
         [](AppModel &m) { return !m.shortcutsEnabled(); },
         [](GeneralTab &t) { return !isOn(t.shortcutsRow()); }},
    };
    // Every case gets its own file and harness, so one case's change cannot satisfy another's
    // checks.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        PreferencesFile file;
        AppModel &model = file.start();
        {
            GeneralTab tab(model, {});
            showTab(tab);
            // The check must be false at the defaults; otherwise a passing holds() after the
            // change would prove nothing.
            ASSERT_FALSE(c.holds(model)) << "the case must change something";
            c.change(tab);
            EXPECT_TRUE(c.holds(model));
            EXPECT_TRUE(c.shows(tab));
        }
        // Only cases with a key are looked up in the file. The login item has none, so only the
        // model and the relaunch are checked for it.
        if (c.key != nullptr) {
            EXPECT_TRUE(file.stored(c.key).has_value()) << "saved when changed";
        }
        // The relaunched model must hold the value, and a tab built on it must show it.
        AppModel &relaunched = file.relaunch();
        EXPECT_TRUE(c.holds(relaunched));
        GeneralTab again(relaunched, {});
        EXPECT_TRUE(c.shows(again));
    }
}

TEST(GeneralTabTest, TheBatteryFloorNeverLeavesTenToNinety) {
    // A floor outside the range (the preferences loader clamps, other writers may not) shows its own
    // number while the slider stands at its end; whatever the slider does then writes a floor within
    // 10 to 90, in steps of 5.
    struct Case {
        int stored;
        std::function<void(QSlider *)> move;
        int written;
    };
    // Worked through: a stored 5 puts the slider at 10, and one step up writes 15. A stored 95
    // sits at 90, and one step down writes 85. Values set directly land on the nearest multiple of
    // 5 within 10 to 90: 37→35, 88→90, 2→10, 120→90.
    const Case cases[] = {
        {5, [](QSlider *s) { s->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 15},
        {95, [](QSlider *s) { s->triggerAction(QAbstractSlider::SliderSingleStepSub); }, 85},
        {95, [](QSlider *s) { s->setValue(60); }, 60},
        {20, [](QSlider *s) { s->setValue(2); }, 10},
        {20, [](QSlider *s) { s->setValue(120); }, 90},
        {20, [](QSlider *s) { s->setValue(37); }, 35},
        {20, [](QSlider *s) { s->setValue(88); }, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stored << " -> " << c.written);
        AppHarness h;
        AppModel &model = h.start();
        PolicySettings settings = model.settings();
        settings.batteryFloor = c.stored;
        // setSettings places the out-of-range floor in the model directly, without going through
        // the loader.
        model.setSettings(settings);
        GeneralTab tab(model, {});
        // The label shows the stored number as it is, while the slider clamps to its range.
        EXPECT_EQ(tab.batteryFloorValue()->text(), QString::number(c.stored) + "%");
        EXPECT_EQ(tab.batteryFloorSlider()->value(), std::clamp(c.stored, 10, 90));
        c.move(tab.batteryFloorSlider());
        EXPECT_EQ(model.settings().batteryFloor, c.written);
        // The harness's own store must record the same clamped, stepped value the model now holds.
        EXPECT_EQ(h.settings().values.at("batteryFloor").toInt(), c.written);
        EXPECT_EQ(tab.batteryFloorValue()->text(), QString::number(c.written) + "%");
    }
}

TEST(GeneralTabTest, EveryOtherTemperatureLevelReadsAsRunningHot) {
    // None of these levels has its own menu entry, so each shows "When running hot". Choosing
    // index 0, that entry, writes serious.
    for (const ThermalLevel level : {ThermalLevel::nominal, ThermalLevel::serious, ThermalLevel::critical}) {
        AppHarness h;
        AppModel &model = h.start();
        PolicySettings settings = model.settings();
        settings.thermalCutoff = level;
        model.setSettings(settings);
        GeneralTab tab(model, {});
        EXPECT_EQ(tab.thermalMenu()->currentText(), "When running hot");
        tab.thermalMenu()->choose(0);
        EXPECT_EQ(model.settings().thermalCutoff, ThermalLevel::serious);
    }
}

TEST(GeneralTabTest, AMenuShowsNoOptionForAValueWrittenElsewhereAndKeepsIt) {
    AppHarness h;
    // 45 matches no menu option. The menu selects nothing (index -1), and the model keeps 45
    // rather than snapping it to an option.
    h.settings().setNumber("afterWorkLinger", 45);
    AppModel &model = h.start();
    GeneralTab tab(model, {});
    EXPECT_EQ(tab.lingerMenu()->currentIndex(), -1);
    EXPECT_EQ(model.settings().afterWorkLinger, 45);
}

TEST(GeneralTabTest, ARefusedLoginItemLeavesTheSwitchOffWithTheError) {
    // A login item the system will not keep: it reads off after every attempt.
    struct Refusing : LoginItem {
        // Always reads off, and every attempt to change it throws, so the switch can never stay
        // on.
        bool isEnabled() const override { return false; }
        void setEnabled(bool) override { throw std::runtime_error("the autostart folder is read-only"); }
    };
    AppHarness h;
    h.services().loginItem = std::make_shared<Refusing>();
    AppModel &model = h.start();
    GeneralTab tab(model, {});
    showTab(tab);
    flip(tab.openAtLoginRow());
    EXPECT_FALSE(isOn(tab.openAtLoginRow()));
    ASSERT_TRUE(model.error().has_value());
    // The message is the exception's text prefixed with "Open at login: ".
    EXPECT_EQ(model.error()->message, "Open at login: the autostart folder is read-only");
}

TEST(GeneralTabTest, ShortcutsSwitchOffUnregistersTheKeysAndKeepsTheirList) {
    AppHarness h;
    AppModel &model = h.start();
    GeneralTab tab(model, {});
    showTab(tab);
    ASSERT_NE(h.hotKeys(), nullptr);
    // Collects the text of every ThemedText in the tab. It is a lambda so each call reads the
    // texts as they are after the latest change.
    const auto texts = [&] {
        QStringList all;
        for (ThemedText *text : tab.findChildren<ThemedText *>()) {
            all << text->text();
        }
        return all;
    };
    EXPECT_TRUE(texts().contains("Alt+Super+M"));
    EXPECT_TRUE(texts().contains("Alt+Super+A"));
    // Turning shortcuts off leaves no keys registered, yet the list of keys and what they do stays
    // on screen.
    flip(tab.shortcutsRow());
    EXPECT_FALSE(model.shortcutsEnabled());
    EXPECT_TRUE(h.hotKeys()->registered().empty());
    EXPECT_TRUE(texts().contains("Manual mode on or off"));
    EXPECT_TRUE(texts().contains("Agent mode on or off"));
}

TEST(GeneralTabTest, TheVersionLineBringsTheWelcomeScreenBack) {
    AppHarness h;
    AppModel &model = h.start();
    int shown = 0;
    // The callback passed to the tab only counts calls, so the click can be checked to reach it
    // exactly once.
    GeneralTab tab(model, [&] { ++shown; });
    showTab(tab);
    QTest::mouseClick(tab.showWelcomeButton(), Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    bool found = false;
    for (ThemedText *text : tab.findChildren<ThemedText *>()) {
        found = found || text->text() == "Pelimor " + GeneralTab::version();
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(GeneralTab::version().isEmpty());
}

namespace {

/// A checker that counts what the section asks of it.
class CountingUpdater final : public UpdateChecking {
public:
    // available and automatic are what the section reads. writes records every value the section
    // sets, in order, and checks counts requests to check now.
    bool available = true;
    bool automatic = false;
    std::vector<bool> writes;
    int checks = 0;

    bool isAvailable() const override { return available; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        writes.push_back(on);
        automatic = on;
    }
    void checkForUpdates() override { ++checks; }
    // Never reports a pending update, and ignores the change callback, so only the read, write and
    // check calls are exercised.
    std::optional<std::string> pendingUpdateVersion() const override { return std::nullopt; }
    void setOnPendingUpdateChange(std::function<void()>) override {}
};

} // namespace

TEST(UpdatesSectionTest, TheFirstReadingWritesOnlyAnOnFlagBackAndEachChangeOnce) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        auto updater = std::make_shared<CountingUpdater>();
        updater->automatic = automatic;
        UpdatesSection section(updater);
        // The section reads the checker only when first shown. When the checker's flag is on, it
        // writes true back once; when off, it writes nothing.
        EXPECT_FALSE(section.automatic()) << "false until the switch is first shown";
        section.setAttribute(Qt::WA_DontShowOnScreen, true);
        section.resize(700, 120);
        section.show();
        EXPECT_EQ(section.automatic(), automatic);
        EXPECT_EQ(updater->writes, automatic ? std::vector<bool>{true} : std::vector<bool>{});
        section.hide();
        // A second show must not read or write again.
        section.show();
        EXPECT_EQ(updater->writes.size(), automatic ? 1u : 0u) << "read once, when first shown";

        // Cleared so the two flips below are counted alone: each flip writes its new value once,
        // in order.
        updater->writes.clear();
        flip(section.automaticRow());
        flip(section.automaticRow());
        EXPECT_EQ(updater->writes, (std::vector<bool>{!automatic, automatic}));

        // Each click on check now reaches the checker once: two clicks, two checks.
        QTest::mouseClick(section.checkNowButton(), Qt::LeftButton);
        QTest::mouseClick(section.checkNowButton(), Qt::LeftButton);
        EXPECT_EQ(updater->checks, 2);
    }
}

// An unavailable checker gets explanatory notes instead of the switch and button, and is never
// written to.
TEST(UpdatesSectionTest, ACheckerNotSetUpShowsItsNoteAndNoControls) {
    auto updater = std::make_shared<CountingUpdater>();
    updater->available = false;
    UpdatesSection section(updater);
    section.show();
    EXPECT_EQ(section.automaticRow(), nullptr);
    EXPECT_EQ(section.checkNowButton(), nullptr);
    EXPECT_TRUE(updater->writes.empty());
    QStringList texts;
    for (ThemedText *text : section.findChildren<ThemedText *>()) {
        texts << text->text();
    }
    EXPECT_TRUE(texts.contains("Updates aren't set up in this build"));
    EXPECT_TRUE(
        texts.contains("Release builds check " + UpdatesSection::releaseHost() + " for new versions."));
}

TEST(GeneralTabTest, WithoutAnUpdateCheckerThereIsNoUpdatesSection) {
    // The App Store edition without an updater builds no updates section and shows no "Updates"
    // heading.
    AppHarness h(AppHarness::Options{.edition = Edition::appStore, .withUpdater = false});
    AppModel &model = h.start();
    GeneralTab tab(model, {});
    EXPECT_EQ(tab.updatesSection(), nullptr);
    for (ThemedText *text : tab.findChildren<ThemedText *>()) {
        EXPECT_NE(text->text(), "Updates");
    }
}

// Renders the tab in light and dark for both editions: with the updates section, and without it.
TEST(GeneralTabTest, Renders) {
    {
        AppHarness h;
        AppModel &model = h.start();
        GeneralTab tab(model, {});
        renderLightAndDark(tab, "settings-tab");
    }
    {
        AppHarness h(AppHarness::Options{.edition = Edition::appStore, .withUpdater = false});
        AppModel &model = h.start();
        GeneralTab tab(model, {});
        renderLightAndDark(tab, "settings-tab-appstore");
    }
}
