/*
 * Checks that UpdateRelaunch writes a settings tab into the defaults store together with the
 * running version text. A later start reads and removes that record, and it gets the tab back only
 * when the version has changed. Malformed records give no tab.
 */
#include "PelimorUI/shell/UpdateRelaunch.h"

#include "tests/app/support/FakeSettingsStore.h"

#include <gtest/gtest.h>

namespace pelimor {
namespace {

using testing::FakeSettingsStore;

TEST(UpdateRelaunchTest, VersionTextNamesMissingPartsWithAQuestionMark) {
    EXPECT_EQ(UpdateRelaunch::versionText("1.2", "34"), "1.2 (34)");
    EXPECT_EQ(UpdateRelaunch::versionText("1.2", std::nullopt), "1.2 (?)");
    // An empty build counts as missing, the same as nullopt.
    EXPECT_EQ(UpdateRelaunch::versionText(std::nullopt, ""), "? (?)");
}

TEST(UpdateRelaunchTest, OnlyARelaunchIntoAnotherVersionReopensTheTab) {
    FakeSettingsStore defaults;
    UpdateRelaunch::remember(SettingsTab::agents, "1.0 (1)", defaults);
    EXPECT_EQ(UpdateRelaunch::consume("1.0 (1)", defaults), std::nullopt);
    // The record goes at the first consume, so a later relaunch into another version finds nothing
    // of this launch's.
    EXPECT_FALSE(defaults.contains(UpdateRelaunch::key)) << "a same-version launch still consumes it";

    UpdateRelaunch::remember(SettingsTab::agents, "1.0 (1)", defaults);
    EXPECT_EQ(UpdateRelaunch::consume("1.1 (2)", defaults), SettingsTab::agents);
    EXPECT_FALSE(defaults.contains(UpdateRelaunch::key));
    EXPECT_EQ(UpdateRelaunch::consume("1.1 (2)", defaults), std::nullopt) << "read once";
}

// Each record is stored as a raw QVariant, so it can have a missing field, a field of the wrong
// type, or not be a map at all.
TEST(UpdateRelaunchTest, RecordsThatNameNoKnownTabReopenNothingAndAreStillRemoved) {
    struct Case {
        const char *name;
        QVariant record;
    };
    const std::vector<Case> cases = {
        {"no window was open", QVariantMap{{"tab", ""}, {"version", "0.9 (1)"}}},
        {"unknown tab", QVariantMap{{"tab", "sidebar"}, {"version", "0.9 (1)"}}},
        {"tab not a text", QVariantMap{{"tab", 3}, {"version", "0.9 (1)"}}},
        {"no version", QVariantMap{{"tab", "agents"}}},
        {"version not a text", QVariantMap{{"tab", "agents"}, {"version", 9}}},
        {"not a dictionary", QVariant(QStringLiteral("agents"))},
    };
    for (const Case &c : cases) {
        FakeSettingsStore defaults;
        defaults.setValue(UpdateRelaunch::key, c.record);
        EXPECT_EQ(UpdateRelaunch::consume("1.0 (2)", defaults), std::nullopt) << c.name;
    }
    // Only this one malformed record is checked for removal; the loop above checks just that no
    // tab comes back.
    FakeSettingsStore defaults;
    defaults.setValue(UpdateRelaunch::key, QVariantMap{{"tab", "sidebar"}, {"version", "0.9 (1)"}});
    UpdateRelaunch::consume("1.0 (2)", defaults);
    EXPECT_FALSE(defaults.contains(UpdateRelaunch::key));
}

} // namespace
} // namespace pelimor
