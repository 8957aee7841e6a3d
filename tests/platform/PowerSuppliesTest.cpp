/*
 * Tests reading power supplies from a folder laid out like the kernel's, one subfolder per supply
 * holding small files such as type, online, scope, status and charge readings. The files are
 * written by the KernelFilesTest fixture. readPowerSources lists each supply with its name, type,
 * whether it is an internal battery, and its current and maximum charge, and decides whether the
 * machine runs on battery. An empty folder gives empty info and a missing one gives nothing.
 */
#include "platform/power/PowerSupplies.h"
#include "tests/support/KernelFilesTest.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

using PowerSuppliesTest = pelimor::testing::KernelFilesTest;

TEST_F(PowerSuppliesTest, ADesktopWithoutBatteryRunsOnMains) {
    // An empty folder is readable and gives default info, unlike a missing one.
    EXPECT_EQ(readPowerSources(folder), PowerSourcesInfo{}) << "no supplies at all";

    write({{"AC/type", "Mains"}, {"AC/online", "1"}});
    const auto info = readPowerSources(folder);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->onBatteryPower);
    ASSERT_EQ(info->sources.size(), 1u);
    EXPECT_FALSE(info->sources[0].internalBattery);
}

// BAT0 has scope System and counts as internal, while the mouse battery with scope Device does
// not. A capacity reading is a percentage, so its maximum is 100.
TEST_F(PowerSuppliesTest, ALaptopOnBatteryWithAUpsAndAMouse) {
    write({
        {"AC/type", "Mains"},
        {"AC/online", "0"},
        {"BAT0/type", "Battery"},
        {"BAT0/scope", "System"},
        {"BAT0/status", "Discharging"},
        {"BAT0/energy_now", "4199000"},
        {"BAT0/energy_full", "4200000"},
        {"hidpp_battery_0/type", "Battery"},
        {"hidpp_battery_0/scope", "Device"},
        {"hidpp_battery_0/capacity", "15"},
        {"hidpp_battery_0/status", "Discharging"},
        {"ups/type", "UPS"},
        {"ups/capacity", "30"},
    });
    const auto info = readPowerSources(folder);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->onBatteryPower);
    // Fields are name, type, internal battery, current charge and maximum charge; the mains supply
    // has no charge readings.
    const std::vector<PowerSourceDescription> expected = {
        {"AC", "Mains", false, std::nullopt, std::nullopt},
        {"BAT0", "Battery", true, 4199000, 4200000},
        {"hidpp_battery_0", "Battery", false, 15, 100},
        {"ups", "UPS", false, 30, 100},
    };
    EXPECT_EQ(info->sources, expected);
}

// capacity wins over energy when both exist, and charge_* is used when neither is present. BAT2's
// unreadable capacity falls through to energy_now, and without energy_full the maximum stays
// empty.
TEST_F(PowerSuppliesTest, ChargeComesFromCapacityThenEnergyThenCharge) {
    write({
        {"BAT0/type", "Battery"},
        {"BAT0/capacity", "57"},
        {"BAT0/energy_now", "1"},
        {"BAT0/energy_full", "200"},
        {"BAT1/type", "Battery"},
        {"BAT1/charge_now", "1"},
        {"BAT1/charge_full", "200"},
        {"BAT2/type", "Battery"},
        {"BAT2/capacity", "unknown"},
        {"BAT2/energy_now", "3"},
    });
    const auto info = readPowerSources(folder);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->sources.size(), 3u);
    EXPECT_EQ(info->sources[0].currentCapacity, 57);
    EXPECT_EQ(info->sources[0].maxCapacity, 100);
    EXPECT_EQ(info->sources[1].currentCapacity, 1);
    EXPECT_EQ(info->sources[1].maxCapacity, 200);
    EXPECT_EQ(info->sources[2].currentCapacity, 3);
    EXPECT_EQ(info->sources[2].maxCapacity, std::nullopt) << "half a reading is passed on as half";
}

// On battery only when some internal battery is discharging or unknown and no external supply is
// online. A full battery, no battery, or only a device battery means not on battery.
TEST_F(PowerSuppliesTest, OnBatteryOnlyWhenNoExternalSupplyIsOnline) {
    struct Case {
        const char *name;
        std::map<std::string, std::string> files;
        bool onBattery;
    };
    const Case cases[] = {
        {"mains online, battery discharging under load",
         {{"AC/type", "Mains"}, {"AC/online", "1"}, {"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}},
         false},
        {"USB-C charger online",
         {{"ucsi/type", "USB"},
          {"ucsi/online", "1"},
          {"BAT0/type", "Battery"},
          {"BAT0/status", "Discharging"}},
         false},
        {"no adapter reported, battery discharging",
         {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}},
         true},
        {"no adapter reported, battery full", {{"BAT0/type", "Battery"}, {"BAT0/status", "Full"}}, false},
        {"mains offline, battery status unknown",
         {{"AC/type", "Mains"}, {"AC/online", "0"}, {"BAT0/type", "Battery"}, {"BAT0/status", "Unknown"}},
         true},
        {"mains offline, no battery", {{"AC/type", "Mains"}, {"AC/online", "0"}}, false},
        {"only a mouse discharging",
         {{"mouse/type", "Battery"}, {"mouse/scope", "Device"}, {"mouse/status", "Discharging"}},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder between cases so one case's files never leak into the next.
        fs::remove_all(folder);
        fs::create_directory(folder);
        write(c.files);
        const auto info = readPowerSources(folder);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->onBatteryPower, c.onBattery);
    }
}

TEST_F(PowerSuppliesTest, AMissingFolderCannotBeRead) {
    EXPECT_EQ(readPowerSources(folder / "missing"), std::nullopt);
}

} // namespace
