#include "PelimorCore/PowerMonitor.h"
#include "platform/power/PowerReadings.h"
#include "tests/support/PrivateBus.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace pelimor;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;
using platform::BusKind;
namespace fs = std::filesystem;

namespace {

// A laptop on battery at 4199 of 4200 Wh·1e-6, a UPS listed before its battery, a wireless mouse, a
// package sensor past its passive trip and an ACPI lid reported closed.
class SystemPowerReadingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-readings-XXXXXX";
        root = mkdtemp(pattern);
        write({
            {"sys/class/power_supply/ADP1/type", "Mains"},
            {"sys/class/power_supply/ADP1/online", "0"},
            {"sys/class/power_supply/APC_UPS/type", "UPS"},
            {"sys/class/power_supply/APC_UPS/capacity", "30"},
            {"sys/class/power_supply/BAT0/type", "Battery"},
            {"sys/class/power_supply/BAT0/status", "Discharging"},
            {"sys/class/power_supply/BAT0/energy_now", "4199"},
            {"sys/class/power_supply/BAT0/energy_full", "4200"},
            {"sys/class/power_supply/hidpp_battery_0/type", "Battery"},
            {"sys/class/power_supply/hidpp_battery_0/scope", "Device"},
            {"sys/class/power_supply/hidpp_battery_0/capacity", "15"},
            {"sys/class/thermal/thermal_zone0/temp", "92000"},
            {"sys/class/thermal/thermal_zone0/trip_point_0_type", "passive"},
            {"sys/class/thermal/thermal_zone0/trip_point_0_temp", "90000"},
            {"proc/acpi/button/lid/LID0/state", "state:      closed"},
        });
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::map<std::string, std::string> &files) {
        for (const auto &[name, value] : files) {
            fs::create_directories((root / name).parent_path());
            std::ofstream(root / name) << value << "\n";
        }
    }

    fs::path root;
};

TEST_F(SystemPowerReadingsTest, WithoutAnyBusTheSnapshotComesFromTheKernel) {
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/system_bus_socket");
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/bus");
    platform::SystemPowerReadings readings(root / "sys", root / "proc");
    platform::SystemInhibitorListing listing;
    PowerMonitor monitor(readings, listing);

    EXPECT_EQ(monitor.snapshot(), (PowerSnapshot{.onAC = false,
                                                 .batteryPercent = 100,
                                                 .thermal = ThermalLevel::serious,
                                                 .lidClosed = true,
                                                 .lowPowerMode = false}));
    EXPECT_FALSE(monitor.sleepDisabledFlag());

    write({{"sys/class/power_supply/BAT0/energy_now", "1"},
           {"sys/class/power_supply/BAT0/energy_full", "200"}});
    EXPECT_EQ(monitor.snapshot().batteryPercent, 1);

    fs::remove_all(root / "sys");
    const PowerSnapshot repeated = monitor.snapshot();
    EXPECT_FALSE(repeated.onAC) << "no supplies to read: the last reading stands";
    EXPECT_EQ(repeated.batteryPercent, 1);
    EXPECT_EQ(repeated.thermal, ThermalLevel::nominal);
}

TEST_F(SystemPowerReadingsTest, LogindAndPowerProfilesAnswerWhenTheyRun) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", "org.freedesktop.login1");
    bus.startTemplate("power_profiles_daemon", "net.hadess.PowerProfiles",
                      R"({"ActiveProfile": "power-saver"})");
    platform::SystemPowerReadings readings(root / "sys", root / "proc");

    EXPECT_EQ(readings.lidClosed(), true) << "logind without LidClosed: the ACPI driver answers";
    bus.setBoolProperty("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "LidClosed", false);
    EXPECT_EQ(readings.lidClosed(), false) << "logind's word comes first";
    EXPECT_TRUE(readings.lowPowerMode());
}

TEST_F(SystemPowerReadingsTest, OtherProfilesAndAMissingDaemonAreNotLowPower) {
    PrivateBus bus(BusKind::system);
    platform::SystemPowerReadings readings(root / "sys", root / "proc");
    EXPECT_FALSE(readings.lowPowerMode());

    bus.startTemplate("power_profiles_daemon", "net.hadess.PowerProfiles");
    EXPECT_FALSE(readings.lowPowerMode()) << "balanced";
}

} // namespace
