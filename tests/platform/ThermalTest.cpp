/*
 * Checks how readThermalState turns sysfs-style thermal_zone folders, written by the
 * KernelFilesTest fixture into `folder`, into one ThermalState. Each zone's temperature, in
 * millidegrees Celsius, is set against that zone's own trip points; the hottest zone decides, and
 * unreadable zones or trips count for nothing.
 */
#include "platform/power/Thermal.h"
#include "tests/support/KernelFilesTest.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

using ThermalTest = pelimor::testing::KernelFilesTest;

// A zone like a laptop's package sensor: throttling from 90 °C, emergency at 105 °C.
std::map<std::string, std::string> packageZone(const std::string &temperature) {
    // The active trip at 60000 does not raise the state on its own: the cases show 79999 still
    // nominal.
    return {
        {"thermal_zone0/type", "x86_pkg_temp"},          {"thermal_zone0/temp", temperature},
        {"thermal_zone0/trip_point_0_type", "active"},   {"thermal_zone0/trip_point_0_temp", "60000"},
        {"thermal_zone0/trip_point_1_type", "passive"},  {"thermal_zone0/trip_point_1_temp", "90000"},
        {"thermal_zone0/trip_point_2_type", "critical"}, {"thermal_zone0/trip_point_2_temp", "105000"},
    };
}

TEST_F(ThermalTest, AZoneIsJudgedAgainstItsOwnTrips) {
    struct Case {
        const char *temperature;
        int state;
    };
    // With the passive trip at 90000, fair begins 10000 below it at 80000, serious at the trip
    // itself and critical at the critical trip of 105000; a temperature below zero stays nominal.
    const Case cases[] = {
        {"45000", ThermalState::nominal},   {"79999", ThermalState::nominal},
        {"80000", ThermalState::fair},      {"89999", ThermalState::fair},
        {"90000", ThermalState::serious},   {"104999", ThermalState::serious},
        {"105000", ThermalState::critical}, {"-5000", ThermalState::nominal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.temperature);
        write(packageZone(c.temperature));
        EXPECT_EQ(readThermalState(folder), c.state);
    }
}

TEST_F(ThermalTest, TheHottestZoneDecidesAndBrokenOnesAreSkipped) {
    write(packageZone("50000"));
    write({
        // Only a critical trip, as ACPI zones often have; "hot" counts the same.
        {"thermal_zone1/temp", "96000"},
        {"thermal_zone1/trip_point_0_type", "hot"},
        {"thermal_zone1/trip_point_0_temp", "95000"},
        // A sensor that cannot be read right now.
        {"thermal_zone2/temp", "unavailable"},
        {"thermal_zone2/trip_point_0_type", "critical"},
        {"thermal_zone2/trip_point_0_temp", "1"},
        // Disabled trips and one without a temperature.
        {"thermal_zone3/temp", "70000"},
        {"thermal_zone3/trip_point_0_type", "passive"},
        {"thermal_zone3/trip_point_0_temp", "0"},
        {"thermal_zone3/trip_point_1_type", "critical"},
        {"thermal_zone3/trip_point_1_temp", "-273200"},
        {"thermal_zone3/trip_point_2_type", "passive"},
        {"cooling_device0/type", "Processor"},
    });
    // Zone1's 96000 is past its hot trip of 95000, so the whole reads critical though zone0 is
    // only at 50000.
    EXPECT_EQ(readThermalState(folder), ThermalState::critical);

    // Zone3's 70000 then weighs nothing, as its trips are 0, -273200 or lack a temperature.
    fs::remove_all(folder / "thermal_zone1");
    EXPECT_EQ(readThermalState(folder), ThermalState::nominal);
}

// An empty folder and one that does not exist both read nominal.
TEST_F(ThermalTest, NoZonesReadNominal) {
    EXPECT_EQ(readThermalState(folder), ThermalState::nominal);
    EXPECT_EQ(readThermalState(folder / "missing"), ThermalState::nominal);
}

} // namespace
