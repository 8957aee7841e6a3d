/*
 * Checks how AppModel loads, saves and restores its preferences. It drives the model through
 * AppHarness, whose settings store records each key it writes, counts syncs and can be seeded and
 * then cleared of that record. Loading is checked key by key: clamping, parsing, dropping unknown
 * values and rejecting malformed lists, always without a write. Any change saves the full key list
 * once, with its follow-up marked in the harness journal after the save. A real IniSettingsStore
 * is used to check the round trip through disk, a developer run that only reads, and a corrupt
 * file that is set aside at the first write.
 */
#include "PelimorApp/IniSettingsStore.h"
#include "PelimorCore/ManualLimit.h"
#include "tests/app/support/AppHarness.h"

#include <QSignalSpy>
#include <QVariantList>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Every save writes this whole list in this order, the entries beginning with "-" included, so a
// comparison against it fails if a key is added, dropped or reordered.
const std::vector<std::string> allKeysInOrder = {
    "batteryFloor",        "lidClosedMode",
    "lidClosedOnBattery",  "thermalStricter",
    "waitingGrace",        "stalledGrace",
    "afterWorkLinger",     "noWakeAgents",
    "manualDefault",       "safetyAlerts",
    "onlyWhenPluggedIn",   "respectLowPowerMode",
    "screenOffOnLidClose", "externalOffOnLidClose",
    "keepScreenOn",        "lidClosedChime",
    "shortcutsEnabled",    "showInDock",
    "appearance",          "agentOn",
    "-manualUntil",        "-manualStartedAt",
    "manualIsClock",
};

std::string readFile(const std::filesystem::path &path) {
    // Binary mode returns the bytes exactly as stored, so the corrupt-file test can compare them
    // with the text it wrote.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Shared by the empty-domain and corrupt-file tests, which must both look as if nothing were
// stored: floor 20, thermal cutoff serious, manual default 3600, every set and map empty and
// Manual off.
void expectBuiltIns(AppModel &model) {
    EXPECT_EQ(model.settings(), PolicySettings{});
    EXPECT_EQ(model.settings().batteryFloor, 20);
    EXPECT_EQ(model.settings().thermalCutoff, ThermalLevel::serious);
    EXPECT_TRUE(model.noWakeAgents().empty());
    EXPECT_EQ(model.manualDefault(), 3600);
    EXPECT_TRUE(model.safetyAlerts());
    EXPECT_TRUE(model.screenOffOnLidClose());
    EXPECT_FALSE(model.externalOffOnLidClose());
    EXPECT_FALSE(model.keepScreenOn());
    EXPECT_TRUE(model.lidClosedChime());
    EXPECT_TRUE(model.shortcutsEnabled());
    EXPECT_TRUE(model.showInDock());
    EXPECT_EQ(model.appearance(), Appearance::system);
    EXPECT_FALSE(model.agentOn());
    EXPECT_FALSE(model.manualOn());
    EXPECT_EQ(model.manualStartedAt(), std::nullopt);
    EXPECT_FALSE(model.manualIsClock());
    EXPECT_TRUE(model.verifiedAgents().empty());
    EXPECT_TRUE(model.setupDismissed().empty());
    EXPECT_TRUE(model.hooksWrittenAt().empty());
}

} // namespace

// Start-up with nothing stored must not save, and the default appearance is not applied, since
// nothing differs from it.
TEST(AppModelPreferences, AnEmptyDomainGivesEveryBuiltInValueAndStartUpWritesNothing) {
    AppHarness h;
    AppModel &model = h.start();
    expectBuiltIns(model);
    EXPECT_TRUE(h.settings().writes.empty());
    EXPECT_EQ(h.journal().count("appearance.apply system"), 0) << "an unchanged appearance is not applied";
}

// Each case seeds one or more keys, clears the record of that seeding, starts a fresh model and
// checks both the loaded values and that loading itself wrote nothing.
TEST(AppModelPreferences, LoadRulesPerKey) {
    struct Case {
        const char *name;
        std::function<void(AppHarness &)> store;
        std::function<void(AppHarness &, AppModel &)> check;
    };
    // Builds a batteryFloor case from a stored value and the value the model should load from it.
    const auto floor = [](QVariant stored, int loaded) {
        return Case{"batteryFloor",
                    [stored](AppHarness &h) { h.settings().setValue("batteryFloor", stored); },
                    [loaded](AppHarness &, AppModel &m) { EXPECT_EQ(m.settings().batteryFloor, loaded); }};
    };
    // The floor cases show the range 10 to 90: 5 loads as 10 and 95 as 90, the text "42" parses to
    // 42, "lots" falls to 10 rather than to the built-in 20, and 37.9 is cut to 37.
    const Case cases[] = {
        floor(5, 10),
        floor(10, 10),
        floor(50, 50),
        floor(90, 90),
        floor(95, 90),
        floor(QString("42"), 42),
        floor(QString("lots"), 10),
        floor(37.9, 37),
        {"thermalStricter true", [](AppHarness &h) { h.settings().setBool("thermalStricter", true); },
         [](AppHarness &, AppModel &m) { EXPECT_EQ(m.settings().thermalCutoff, ThermalLevel::fair); }},
        {"thermalStricter false", [](AppHarness &h) { h.settings().setBool("thermalStricter", false); },
         [](AppHarness &, AppModel &m) { EXPECT_EQ(m.settings().thermalCutoff, ThermalLevel::serious); }},
        {"graces have no bounds",
         [](AppHarness &h) {
             // Unlike the floor, graces keep whatever number is stored: zero, a full week, even a
             // negative linger.
             h.settings().setNumber("waitingGrace", 0);
             h.settings().setNumber("stalledGrace", 86400 * 7);
             h.settings().setNumber("afterWorkLinger", -5);
         },
         [](AppHarness &, AppModel &m) {
             EXPECT_EQ(m.settings().waitingOnUserGrace, 0);
             EXPECT_EQ(m.settings().stalledGrace, 86400 * 7);
             EXPECT_EQ(m.settings().afterWorkLinger, -5);
         }},
        {"noWakeAgents drops unknown raw values",
         [](AppHarness &h) {
             // "pelican" is not an agent kind, so it is dropped while the known kinds are kept.
             h.settings().setStringArray("noWakeAgents", {"codex", "pelican", "aider"});
         },
         [](AppHarness &, AppModel &m) {
             EXPECT_EQ(m.noWakeAgents(), (std::set<AgentKind>{AgentKind::codex, AgentKind::aider}));
         }},
        {"noWakeAgents not all texts reads as empty",
         [](AppHarness &h) {
             // A list mixing text with a number is rejected as a whole rather than filtered down
             // to "codex".
             h.settings().setValue("noWakeAgents", QVariantList{QString("codex"), 7});
         },
         [](AppHarness &, AppModel &m) { EXPECT_TRUE(m.noWakeAgents().empty()); }},
        {"appearance dark is applied at once",
         [](AppHarness &h) { h.settings().setString("appearance", "dark"); },
         [](AppHarness &h, AppModel &m) {
             // A stored appearance other than system is applied during start-up, exactly once.
             EXPECT_EQ(m.appearance(), Appearance::dark);
             EXPECT_EQ(h.journal().count("appearance.apply dark"), 1);
         }},
        {"appearance with an unknown text is ignored",
         [](AppHarness &h) { h.settings().setString("appearance", "Dark"); },
         [](AppHarness &h, AppModel &m) {
             // Matching is case-sensitive: "Dark" is unknown, so the built-in system stays and
             // nothing is applied.
             EXPECT_EQ(m.appearance(), Appearance::system);
             EXPECT_EQ(h.journal().count("appearance.apply Dark"), 0);
         }},
        {"a Manual period an hour ahead is restored with its start and clock flag",
         [](AppHarness &h) {
             // An end one hour ahead restores the period, its start ten minutes back and the clock
             // flag, and the decision gives Manual with that end as its reason.
             h.settings().setDate("manualUntil", h.now() + 3600);
             h.settings().setDate("manualStartedAt", h.now() - 600);
             h.settings().setBool("manualIsClock", true);
         },
         [](AppHarness &h, AppModel &m) {
             EXPECT_EQ(m.manualUntil(), h.now() + 3600);
             EXPECT_EQ(m.manualStartedAt(), h.now() - 600);
             EXPECT_TRUE(m.manualIsClock());
             EXPECT_EQ(m.decision().reason, PolicyDecision::Reason::manual(h.now() + 3600));
         }},
        {"a Manual period that ended a second ago is not restored",
         [](AppHarness &h) {
             // An end only one second past is enough to drop the period, and its start and clock
             // flag go with it.
             h.settings().setDate("manualUntil", h.now() - 1);
             h.settings().setDate("manualStartedAt", h.now() - 600);
             h.settings().setBool("manualIsClock", true);
         },
         [](AppHarness &, AppModel &m) {
             EXPECT_FALSE(m.manualOn());
             EXPECT_EQ(m.manualStartedAt(), std::nullopt);
             EXPECT_FALSE(m.manualIsClock());
             EXPECT_TRUE(m.logEntries().empty()) << "nothing to stop, so nothing logged";
         }},
        {"a future Manual end without a start restores the period without one",
         [](AppHarness &h) { h.settings().setDate("manualUntil", h.now() + 60); },
         [](AppHarness &h, AppModel &m) {
             // A start is not required: the end alone restores the period, with no start.
             EXPECT_EQ(m.manualUntil(), h.now() + 60);
             EXPECT_EQ(m.manualStartedAt(), std::nullopt);
         }},
        {"an unlimited Manual period survives",
         [](AppHarness &h) { h.settings().setDate("manualUntil", ManualLimit::farFuture); },
         [](AppHarness &, AppModel &m) { EXPECT_TRUE(ManualLimit::isUnlimited(m.manualUntil())); }},
        {"setupDismissed without hooksWrittenAt is emptied",
         [](AppHarness &h) {
             // setupDismissed is kept only when hooksWrittenAt exists, so here it loads empty.
             h.settings().setStringArray("setupDismissed", {"claude", "codex"});
         },
         [](AppHarness &, AppModel &m) { EXPECT_TRUE(m.setupDismissed().empty()); }},
        {"setup state with hooksWrittenAt",
         [](AppHarness &h) {
             // "nobody" is not an agent kind, so it is dropped from both lists, while the
             // fractional .5 of the claude date survives.
             h.settings().setStringArray("hooksVerified", {"gemini", "nobody"});
             h.settings().setStringArray("setupDismissed", {"claude"});
             h.settings().setDictionary("hooksWrittenAt",
                                        QVariantMap{{"claude", 1780000000.5}, {"nobody", 5.0}});
         },
         [](AppHarness &, AppModel &m) {
             EXPECT_EQ(m.verifiedAgents(), std::set<AgentKind>{AgentKind::gemini});
             EXPECT_EQ(m.setupDismissed(), std::set<AgentKind>{AgentKind::claude});
             EXPECT_EQ(m.hooksWrittenAt(),
                       (std::map<AgentKind, Date>{{AgentKind::claude, Date{1780000000.5}}}));
         }},
        {"hooksWrittenAt with a value that is not a number sets nothing but still exists",
         [](AppHarness &h) {
             // One non-numeric value empties the whole hooksWrittenAt map, yet because the key
             // exists, setupDismissed still keeps claude.
             h.settings().setStringArray("setupDismissed", {"claude"});
             h.settings().setDictionary(
                 "hooksWrittenAt", QVariantMap{{"claude", 1780000000.0}, {"codex", QString("yesterday")}});
         },
         [](AppHarness &, AppModel &m) {
             EXPECT_TRUE(m.hooksWrittenAt().empty());
             EXPECT_EQ(m.setupDismissed(), std::set<AgentKind>{AgentKind::claude});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        c.store(h);
        // Without this the seeding writes would count as writes made by loading.
        h.settings().clearRecord();
        AppModel &model = h.start();
        c.check(h, model);
        EXPECT_TRUE(h.settings().writes.empty()) << "loading writes nothing";
    }
}

// Saves a changed value for every key through a real INI store, then starts a second model on a
// copy of the file so that only what reached disk can be read back.
TEST(AppModelPreferences, EveryKeyRoundTripsThroughTheIniFile) {
    TempFolder folder;
    const auto first = folder.path() / "first" / "studio.marblequiver.pelimor.conf";
    AppHarness h;
    h.services().settings = std::make_shared<IniSettingsStore>(first);
    AppModel &model = h.start();

    PolicySettings changed;
    changed.batteryFloor = 35;
    changed.thermalCutoff = ThermalLevel::fair;
    // A fractional grace checks that 900.5 survives being written as INI text.
    changed.waitingOnUserGrace = 900.5;
    changed.stalledGrace = 120;
    changed.afterWorkLinger = 0;
    changed.lidClosedMode = false;
    changed.lidClosedOnBattery = false;
    changed.onlyWhenPluggedIn = true;
    changed.respectLowPowerMode = false;
    model.setSettings(changed);
    model.setNoWakeAgents({AgentKind::aider});
    // Zero checks that a manual default of 0 is kept rather than replaced by the built-in 3600.
    model.setManualDefault(0);
    model.setSafetyAlerts(false);
    model.setScreenOffOnLidClose(false);
    model.setExternalOffOnLidClose(true);
    model.setKeepScreenOn(true);
    model.setLidClosedChime(false);
    model.setShortcutsEnabled(false);
    model.setShowInDock(false);
    model.setAppearance(Appearance::light);
    model.setAgent(true);
    // A clock-based Manual period gives the end, the start and the clock flag values to carry
    // through the file.
    model.startManualUntilClock();
    const auto until = model.manualUntil();
    const auto startedAt = model.manualStartedAt();
    // The file is read only after the model stops.
    h.stop();

    const std::string text = readFile(first);
    // Spot checks of the raw text show the values stored as plain keys and text.
    EXPECT_NE(text.find("batteryFloor=35"), std::string::npos) << text;
    EXPECT_NE(text.find("appearance=light"), std::string::npos) << text;
    // Another process reads what is on disk, not what this one cached: read a copy of the file.
    const auto second = folder.path() / "second" / "studio.marblequiver.pelimor.conf";
    std::filesystem::create_directories(second.parent_path());
    // The fresh "second" folder holds no file yet, so copy_file has no existing target in its way.
    std::filesystem::copy_file(first, second);
    h.services().settings = std::make_shared<IniSettingsStore>(second);
    AppModel &relaunched = h.start();

    // The whole PolicySettings must come back equal, the fractional grace included.
    EXPECT_EQ(relaunched.settings(), changed);
    EXPECT_EQ(relaunched.noWakeAgents(), std::set<AgentKind>{AgentKind::aider});
    EXPECT_EQ(relaunched.manualDefault(), 0);
    EXPECT_FALSE(relaunched.safetyAlerts());
    EXPECT_FALSE(relaunched.screenOffOnLidClose());
    EXPECT_TRUE(relaunched.externalOffOnLidClose());
    EXPECT_TRUE(relaunched.keepScreenOn());
    EXPECT_FALSE(relaunched.lidClosedChime());
    EXPECT_FALSE(relaunched.shortcutsEnabled());
    EXPECT_FALSE(relaunched.showInDock());
    EXPECT_EQ(relaunched.appearance(), Appearance::light);
    EXPECT_TRUE(relaunched.agentOn());
    EXPECT_EQ(relaunched.manualUntil(), until);
    EXPECT_EQ(relaunched.manualStartedAt(), startedAt);
    EXPECT_TRUE(relaunched.manualIsClock());
}

// A stored 5 loads as 10 and is saved as 10, since saving writes the loaded form and not the
// original text.
TEST(AppModelPreferences, ValuesAreWrittenBackInTheirLoadedForm) {
    AppHarness h;
    h.settings().setInteger("batteryFloor", 5);
    AppModel &model = h.start();
    PolicySettings critical = model.settings();
    // Critical is not fair, so it is saved as thermalStricter false and comes back as serious:
    // only those two cutoffs survive a reload.
    critical.thermalCutoff = ThermalLevel::critical;
    model.setSettings(critical);
    EXPECT_EQ(h.settings().integer("batteryFloor"), 10);
    EXPECT_FALSE(h.settings().boolean("thermalStricter"));

    AppModel &relaunched = h.restart();
    EXPECT_EQ(relaunched.settings().thermalCutoff, ThermalLevel::serious)
        << "only fair is stored as stricter";
}

// Each case changes one value, then sets that same value again. passes counts the extra policy
// evaluations: only settings fields, noWakeAgents and keepScreenOn run one.
TEST(AppModelPreferences, ChangeObserversSaveAndEvaluateAsEachSettingNeeds) {
    struct Case {
        const char *name;
        std::function<void(AppModel &)> change;
        int passes;
    };
    const Case cases[] = {
        {"lidClosedChime", [](AppModel &m) { m.setLidClosedChime(false); }, 0},
        {"manualDefault", [](AppModel &m) { m.setManualDefault(900); }, 0},
        {"safetyAlerts", [](AppModel &m) { m.setSafetyAlerts(false); }, 0},
        {"screenOffOnLidClose", [](AppModel &m) { m.setScreenOffOnLidClose(false); }, 0},
        {"externalOffOnLidClose", [](AppModel &m) { m.setExternalOffOnLidClose(true); }, 0},
        {"showInDock", [](AppModel &m) { m.setShowInDock(false); }, 0},
        {"appearance", [](AppModel &m) { m.setAppearance(Appearance::dark); }, 0},
        {"shortcutsEnabled", [](AppModel &m) { m.setShortcutsEnabled(false); }, 0},
        {"a settings field",
         [](AppModel &m) {
             PolicySettings s = m.settings();
             s.onlyWhenPluggedIn = true;
             m.setSettings(s);
         },
         1},
        {"noWakeAgents", [](AppModel &m) { m.setNoWakeAgents({AgentKind::codex}); }, 1},
        {"keepScreenOn", [](AppModel &m) { m.setKeepScreenOn(true); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        AppModel &model = h.start();
        c.change(model);
        // One change writes every key, not just the changed one, followed by a single sync.
        EXPECT_EQ(h.settings().writes, allKeysInOrder);
        EXPECT_EQ(h.settings().syncs, 1);
        // The 1 is the pass that start-up runs.
        EXPECT_EQ(h.passes(), 1 + c.passes);

        // The same value again is no change: nothing is written or run.
        c.change(model);
        EXPECT_EQ(h.settings().syncs, 1);
        EXPECT_EQ(h.passes(), 1 + c.passes);
    }
}

// Each setter saves first and only then runs its follow-up: unregistering or registering hot keys,
// applying the appearance or calling the dock callback.
TEST(AppModelPreferences, FollowUpsComeAfterTheWrite) {
    AppHarness h;
    AppModel &model = h.start();
    int dockCalls = 0;
    // Journaling the callback puts its mark in order among the model's own marks.
    model.onDockVisibilityChanged = [&] {
        ++dockCalls;
        h.journal().add("dock.apply");
    };
    const std::vector<std::string> marks = {"settings.save", "hotKeys.register", "hotKeys.unregister",
                                            "appearance.apply dark", "dock.apply"};
    // Clearing drops start-up marks, so only the four changes below are compared.
    h.journal().clear();

    model.setShortcutsEnabled(false);
    model.setShortcutsEnabled(true);
    model.setAppearance(Appearance::dark);
    model.setShowInDock(false);

    EXPECT_EQ(
        h.journal().only(marks),
        (std::vector<std::string>{"settings.save", "hotKeys.unregister", "settings.save", "hotKeys.register",
                                  "settings.save", "appearance.apply dark", "settings.save", "dock.apply"}));
    // Re-enabling shortcuts leaves two hot keys registered.
    EXPECT_EQ(h.hotKeys()->registered().size(), 2u);
    EXPECT_EQ(dockCalls, 1);
}

// Stopping Manual removes both date keys rather than writing them empty, and the clock flag reads
// false.
TEST(AppModelPreferences, EndingAManualPeriodRemovesItsDatesFromTheDomain) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(600);
    EXPECT_TRUE(h.settings().contains("manualUntil"));
    EXPECT_TRUE(h.settings().contains("manualStartedAt"));
    model.stopManual(false);
    EXPECT_FALSE(h.settings().contains("manualUntil"));
    EXPECT_FALSE(h.settings().contains("manualStartedAt"));
    EXPECT_FALSE(h.settings().boolean("manualIsClock"));
}

// A developer run loads stored values but saves nothing from any setter; onboardingDone is the one
// key it still writes.
TEST(AppModelPreferences, ADeveloperRenderRunReadsButNeverWritesThePreferences) {
    AppHarness h(AppHarness::Options{.isDevRun = true});
    h.settings().setInteger("batteryFloor", 60);
    // Clearing the seeding write leaves only the model's own writes to check.
    h.settings().clearRecord();
    AppModel &model = h.start();
    EXPECT_EQ(model.settings().batteryFloor, 60);

    model.setAgent(true);
    model.setLidClosedChime(false);
    model.setNoWakeAgents({AgentKind::codex});
    model.startManual(600);
    model.stopManual(false);
    EXPECT_TRUE(h.settings().writes.empty());

    model.setOnboardingDone(true);
    EXPECT_EQ(h.settings().writes, std::vector<std::string>{"onboardingDone"})
        << "the welcome screen's own key";
    EXPECT_TRUE(model.onboardingDone());
}

// A store whose file fails to parse reports itself unreadable and reads as empty. Start-up leaves
// the file untouched, and the first save moves it aside and writes a new file.
TEST(AppModelPreferences, ACorruptSettingsFileReadsAsEmptyAndIsKeptAsideAtTheFirstWrite) {
    TempFolder folder;
    const auto path = folder.path() / "studio.marblequiver.pelimor.conf";
    // An unterminated section header: QSettings reports a format error and would drop the line.
    const std::string corrupt = "[General\nbatteryFloor=50\nagentOn=true\n";
    TempFolder::write(path, corrupt);

    AppHarness h;
    auto store = std::make_shared<IniSettingsStore>(path);
    EXPECT_TRUE(store->unreadable());
    h.services().settings = store;
    AppModel &model = h.start();
    expectBuiltIns(model);
    EXPECT_EQ(readFile(path), corrupt) << "start-up leaves the file alone";

    model.setLidClosedChime(false);

    std::vector<std::filesystem::path> kept;
    // The set-aside copy has an unknown suffix after the fixed prefix, so it is found by prefix.
    for (const auto &entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with("studio.marblequiver.pelimor.conf.unreadable-")) {
            kept.push_back(entry.path());
        }
    }
    // Exactly one copy is kept, and it holds the corrupt bytes unchanged.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), corrupt);
    const std::string fresh = readFile(path);
    EXPECT_NE(fresh.find("lidClosedChime=false"), std::string::npos) << fresh;
    // batteryFloor=20 shows the new file is built from built-in values; the 50 in the corrupt file
    // was not carried over.
    EXPECT_NE(fresh.find("batteryFloor=20"), std::string::npos) << fresh;
}
