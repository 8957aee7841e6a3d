/*
 * Checks how PowerMonitor turns platform readings into a PowerSnapshot, and how it tells from the
 * logind inhibitor list that sleep is disabled. Two fakes stand in for the platform, and each
 * override returns whatever the test last stored. The fixture builds the monitor over both fakes,
 * so a test changes a field and calls snapshot or sleepDisabledFlag again. An empty optional in a
 * fake means the platform call failed.
 */
#include "PelimorCore/PowerMonitor.h"
#include "PelimorCore/Pelimor.h"

#include <gtest/gtest.h>

using namespace pelimor;
using platform::LogindInhibitor;
using platform::PowerSourceDescription;
using platform::PowerSourcesInfo;

namespace {

// Power sources start as an empty but successful reading; std::nullopt means the list could not be
// read.
struct FakeReadings : platform::PowerReadings {
    std::optional<PowerSourcesInfo> sources = PowerSourcesInfo{};
    int thermal = 0;
    std::optional<bool> lid;
    bool lowPower = false;

    std::optional<PowerSourcesInfo> powerSources() override { return sources; }
    int thermalState() override { return thermal; }
    std::optional<bool> lidClosed() override { return lid; }
    bool lowPowerMode() override { return lowPower; }
};

// An empty list by default; std::nullopt stands for logind being unreachable.
struct FakeListing : platform::InhibitorListing {
    std::optional<std::vector<LogindInhibitor>> inhibitors = std::vector<LogindInhibitor>{};
    std::optional<std::vector<LogindInhibitor>> listInhibitors() override { return inhibitors; }
};

// An internal battery named BAT0 whose capacities may each be absent, to exercise the checks on
// them.
PowerSourceDescription battery(std::optional<long long> current, std::optional<long long> max) {
    return {.name = "BAT0",
            .type = "Battery",
            .internalBattery = true,
            .currentCapacity = current,
            .maxCapacity = max};
}

// The fakes are declared before the monitor, so they already exist when it is built from them. The
// tests rely on the monitor reading the fakes' current fields on every call.
class PowerMonitorTest : public ::testing::Test {
protected:
    FakeReadings readings;
    FakeListing listing;
    PowerMonitor monitor{readings, listing};
};

// Percent is current / max × 100, rounded half away from zero: 1/200 is 0.5 and gives 1, 199/400
// is 49.75 and gives 50, and 2/3 gives 67. With onBatteryPower set, the snapshot is not on AC.
TEST_F(PowerMonitorTest, BatteryPercentRoundsHalvesAwayFromZero) {
    struct Case {
        long long current, max;
        int percent;
    };
    const Case cases[] = {
        {4199, 4200, 100}, {1, 200, 1}, {0, 100, 0}, {199, 400, 50}, {1, 3, 33}, {2, 3, 67}, {57, 100, 57},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.max));
        readings.sources = PowerSourcesInfo{.onBatteryPower = true, .sources = {battery(c.current, c.max)}};
        const PowerSnapshot snapshot = monitor.snapshot();
        EXPECT_FALSE(snapshot.onAC);
        EXPECT_EQ(snapshot.batteryPercent, c.percent);
    }
}

// Sources are skipped until one is an internal battery with both capacities present, max above
// zero and current not negative. The UPS, the non-internal mouse and the five broken batteries are
// passed over, and 80 of 100 wins over the later 30. With none usable there is no percent, and
// onBatteryPower left false reads as on AC.
TEST_F(PowerMonitorTest, OnlyTheFirstUsableInternalBatteryCounts) {
    const PowerSourceDescription ups{.name = "ups", .type = "UPS", .currentCapacity = 10, .maxCapacity = 100};
    const PowerSourceDescription mouse{
        .name = "hidpp_battery_0", .type = "Battery", .currentCapacity = 5, .maxCapacity = 100};
    readings.sources = PowerSourcesInfo{
        .sources = {ups, mouse, battery(std::nullopt, 100), battery(20, std::nullopt), battery(20, 0),
                    battery(20, -5), battery(-1, 100), battery(80, 100), battery(30, 100)}};
    EXPECT_EQ(monitor.snapshot().batteryPercent, 80);

    readings.sources = PowerSourcesInfo{.sources = {ups, mouse, battery(20, 0)}};
    const PowerSnapshot snapshot = monitor.snapshot();
    EXPECT_TRUE(snapshot.onAC);
    EXPECT_EQ(snapshot.batteryPercent, std::nullopt);
}

// A failed read keeps the previous power fields. Before any successful read, it falls back to
// mains with no percentage. A successful read with no battery clears the old percentage.
TEST_F(PowerMonitorTest, AnUnreadableListRepeatsTheLastReading) {
    readings.sources = std::nullopt;
    PowerSnapshot snapshot = monitor.snapshot();
    EXPECT_TRUE(snapshot.onAC) << "before any reading: mains, no battery";
    EXPECT_EQ(snapshot.batteryPercent, std::nullopt);

    readings.sources = PowerSourcesInfo{.onBatteryPower = true, .sources = {battery(42, 100)}};
    monitor.snapshot();
    readings.sources = std::nullopt;
    snapshot = monitor.snapshot();
    EXPECT_FALSE(snapshot.onAC);
    EXPECT_EQ(snapshot.batteryPercent, 42);

    readings.sources = PowerSourcesInfo{};
    monitor.snapshot();
    readings.sources = std::nullopt;
    EXPECT_EQ(monitor.snapshot().batteryPercent, std::nullopt)
        << "a reading without a battery is complete too";
}

// The thermal state maps as thermalLevelFromSystemState does, including unknown states to serious.
TEST_F(PowerMonitorTest, ThermalLidAndLowPowerComeFromTheReadings) {
    struct Case {
        int state;
        ThermalLevel level;
    };
    const Case cases[] = {{0, ThermalLevel::nominal}, {1, ThermalLevel::fair},
                          {2, ThermalLevel::serious}, {3, ThermalLevel::critical},
                          {4, ThermalLevel::serious}, {-1, ThermalLevel::serious}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        readings.thermal = c.state;
        EXPECT_EQ(monitor.snapshot().thermal, c.level);
    }

    // An unknown lid state counts as open.
    EXPECT_FALSE(monitor.snapshot().lidClosed) << "no lid reads as open";
    readings.lid = true;
    readings.lowPower = true;
    const PowerSnapshot snapshot = monitor.snapshot();
    EXPECT_TRUE(snapshot.lidClosed);
    EXPECT_TRUE(snapshot.lowPowerMode);
}

// Sleep counts as disabled only when logind lists a blocking lock from the helper that covers
// handle-lid-switch. The same lock in delay mode, a lid lock from another program, an empty list
// and an unreachable logind all give false.
TEST_F(PowerMonitorTest, SleepIsDisabledWhileTheHelpersLidLockIsListed) {
    const std::string helper(Pelimor::helperLabel);
    const LogindInhibitor lidLock{
        "sleep:idle:handle-lid-switch", helper, "Pelimor lid-closed mode", "block", 0, 77};
    const LogindInhibitor player{"sleep:idle", "Some Player", "Playing", "block", 1000, 88};
    struct Case {
        const char *name;
        std::optional<std::vector<LogindInhibitor>> listed;
        bool disabled;
    };
    const Case cases[] = {
        {"logind unreachable", std::nullopt, false},
        {"nothing listed", std::vector<LogindInhibitor>{}, false},
        {"another application's lock", std::vector{player}, false},
        {"the helper's lock among others", std::vector{player, lidLock}, true},
        {"the helper's lock in delay mode",
         std::vector{LogindInhibitor{"handle-lid-switch", helper, "", "delay", 0, 77}}, false},
        {"someone else's lid lock",
         std::vector{LogindInhibitor{"handle-lid-switch", "Some Player", "", "block", 0, 77}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listing.inhibitors = c.listed;
        EXPECT_EQ(monitor.sleepDisabledFlag(), c.disabled);
    }
}

} // namespace
