/*
 * Tests SystemPowerReadings, which reads supplies, thermal zones and the ACPI lid from a sys and
 * proc tree the fixture writes, and asks logind and the power profiles daemon on the system bus
 * for the lid and the low-power mode. PowerMonitor puts these readings and an inhibitor listing
 * together into a PowerSnapshot. The bus answers are kept between reads. getCalls counts the Get
 * requests in the services' logs to show when a property was asked for again: after a change
 * notice, after forgetLid, or after a service gains an owner. waitUntilUnowned makes sure a stop
 * has been announced before the next read.
 */
#include "PelimorCore/PowerMonitor.h"
#include "platform/power/PowerReadings.h"
#include "tests/support/KernelFilesTest.h"
#include "tests/support/PrivateBus.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

using namespace pelimor;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;
using platform::BusKind;
namespace fs = std::filesystem;

namespace {

constexpr const char *logindName = "org.freedesktop.login1";
constexpr const char *logindPath = "/org/freedesktop/login1";
constexpr const char *managerInterface = "org.freedesktop.login1.Manager";
constexpr const char *profilesName = "net.hadess.PowerProfiles";
constexpr const char *profilesPath = "/net/hadess/PowerProfiles";

/// How often the mocks on `bus` were asked for `property` of `interface`, from their logs, which
/// they write before they answer.
int getCalls(const PrivateBus &bus, const std::string &interface, const std::string &property) {
    // Each matching line adds the bool of the test, 1 or 0, to the count.
    int count = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(bus.folder())) {
        // Only the files named mock-* in the bus folder are service logs.
        if (!entry.path().filename().string().starts_with("mock-")) {
            continue;
        }
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            count +=
                line.find(" Get ") != std::string::npos && line.ends_with(" " + interface + "." + property);
        }
    }
    return count;
}

void setActiveProfile(const PrivateBus &bus, const char *profile) {
    platform::BusConnection connection = bus.connect();
    // The call goes through the standard Properties Set of the profiles service, which then
    // announces the change. A failure throws with the bus's error text.
    if (!connection.call(profilesName, profilesPath, "org.freedesktop.DBus.Properties", "Set", "ssv",
                         profilesName, "ActiveProfile", "s", profile)) {
        throw std::runtime_error("setting the profile failed: " + connection.lastError());
    }
}

/// Returns once the bus has taken `name` from its stopped owner; by then the bus has sent its notice
/// of the change to every subscriber, before it answered this question.
void waitUntilUnowned(const PrivateBus &bus, const char *name) {
    platform::BusConnection connection = bus.connect();
    // NameHasOwner is asked again and again without a pause, for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        platform::BusMessage reply = connection.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "NameHasOwner", "s", name);
        // owned starts at 1, so a failed call or read counts as still owned and the loop goes on.
        int owned = 1;
        if (reply && sd_bus_message_read(reply.get(), "b", &owned) > 0 && owned == 0) {
            return;
        }
    }
    throw std::runtime_error(std::string(name) + " kept its owner");
}

// A laptop on battery at 4199 of 4200 Wh·1e-6, a UPS listed before its battery, a wireless mouse, a
// package sensor past its passive trip and an ACPI lid reported closed.
class SystemPowerReadingsTest : public pelimor::testing::KernelFilesTest {
protected:
    // The expected values come from these files. BAT0 holds 4199 of 4200, 99.98 %, which shows as
    // 100. The UPS (30) and the device-scope battery (15) do not give the percentage. 92000 is
    // above the passive trip at 90000, which gives the serious level. ADP1 online 0 means off AC.
    void SetUp() override {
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

    /// The stand-in for the kernel's tree, in the fixture's temporary folder.
    const fs::path &root = folder;
};

TEST_F(SystemPowerReadingsTest, WithoutAnyBusTheSnapshotComesFromTheKernel) {
    // Neither bus can be reached, so every answer comes from the kernel files.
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

    // 1 of 200 is 0.5 %, which shows as 1 rather than 0.
    write({{"sys/class/power_supply/BAT0/energy_now", "1"},
           {"sys/class/power_supply/BAT0/energy_full", "200"}});
    EXPECT_EQ(monitor.snapshot().batteryPercent, 1);

    // With the sys tree gone, AC and the percentage keep their last values, while the thermal
    // level falls to nominal because no zone is left.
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

    // logind runs but has no LidClosed yet, so the proc lid file decides, and it says closed.
    EXPECT_EQ(readings.lidClosed(), true) << "logind without LidClosed: the ACPI driver answers";
    bus.setBoolProperty("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "LidClosed", false);
    EXPECT_EQ(readings.lidClosed(), false) << "logind's word comes first";
    // The daemon starts with power-saver active, which counts as low power.
    EXPECT_TRUE(readings.lowPowerMode());
}

TEST_F(SystemPowerReadingsTest, OtherProfilesAndAMissingDaemonAreNotLowPower) {
    PrivateBus bus(BusKind::system);
    platform::SystemPowerReadings readings(root / "sys", root / "proc");
    // No daemon on the bus gives false.
    EXPECT_FALSE(readings.lowPowerMode());

    bus.startTemplate("power_profiles_daemon", "net.hadess.PowerProfiles");
    EXPECT_FALSE(readings.lowPowerMode()) << "balanced";
}

// A pass every 2 s must not cost a round trip to each service: the answers are kept until the
// service says its property changed.
TEST_F(SystemPowerReadingsTest, AnswersAreKeptUntilTheServiceAnnouncesAChange) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", logindName);
    bus.setBoolProperty(logindName, logindPath, managerInterface, "LidClosed", false);
    bus.startTemplate("power_profiles_daemon", profilesName);
    platform::SystemPowerReadings readings(root / "sys", root / "proc");

    // Three reads of each value, with one Get for each property, show that the first answers are
    // kept.
    for (int reading = 0; reading < 3; ++reading) {
        EXPECT_EQ(readings.lidClosed(), false);
        EXPECT_FALSE(readings.lowPowerMode());
    }
    EXPECT_EQ(getCalls(bus, managerInterface, "LidClosed"), 1);
    EXPECT_EQ(getCalls(bus, profilesName, "ActiveProfile"), 1);

    // Each mock announces its change before it answers the test's call.
    bus.setBoolProperty(logindName, logindPath, managerInterface, "LidClosed", true);
    // After both change notices, each property is asked for once more on the next read. The read
    // after that uses the kept answer, so each count is 2.
    setActiveProfile(bus, "power-saver");
    EXPECT_EQ(readings.lidClosed(), true);
    EXPECT_TRUE(readings.lowPowerMode());
    EXPECT_EQ(readings.lidClosed(), true);
    EXPECT_TRUE(readings.lowPowerMode());
    EXPECT_EQ(getCalls(bus, managerInterface, "LidClosed"), 2);
    EXPECT_EQ(getCalls(bus, profilesName, "ActiveProfile"), 2);

    // Only the kept lid answer is dropped; the profile is not asked for again.
    readings.forgetLid();
    EXPECT_EQ(readings.lidClosed(), true);
    EXPECT_EQ(getCalls(bus, managerInterface, "LidClosed"), 3) << "a forgotten lid is asked for again";
}

// "Not running" is kept too, until the bus says the name has an owner again; the ACPI driver says
// the lid is closed meanwhile.
TEST_F(SystemPowerReadingsTest, ServicesThatStartLaterOrRestartAreAskedAgain) {
    PrivateBus bus(BusKind::system);
    platform::SystemPowerReadings readings(root / "sys", root / "proc");
    // Neither service runs yet, so the lid comes from the proc file and the mode is not low power.
    EXPECT_EQ(readings.lidClosed(), true) << "no logind yet";
    EXPECT_FALSE(readings.lowPowerMode()) << "no daemon yet";

    pid_t logind = bus.startTemplate("logind", logindName);
    // Added without a change notice, as a service that starts with its property already set.
    bus.setBoolProperty(logindName, logindPath, managerInterface, "LidClosed", false);
    pid_t profiles =
        bus.startTemplate("power_profiles_daemon", profilesName, R"({"ActiveProfile": "power-saver"})");
    EXPECT_EQ(readings.lidClosed(), false);
    EXPECT_TRUE(readings.lowPowerMode());

    bus.stopMock(logind);
    bus.stopMock(profiles);
    // Both waits must finish before reading, so that the owner-lost notices have reached readings
    // and it does not keep the stopped services' answers.
    waitUntilUnowned(bus, logindName);
    waitUntilUnowned(bus, profilesName);
    EXPECT_EQ(readings.lidClosed(), true) << "logind stopped: the ACPI driver answers";
    EXPECT_FALSE(readings.lowPowerMode());

    // When the services start again, their new owners make readings ask again, and the lid is no
    // longer the ACPI closed.
    bus.startTemplate("logind", logindName);
    bus.setBoolProperty(logindName, logindPath, managerInterface, "LidClosed", false);
    bus.startTemplate("power_profiles_daemon", profilesName, R"({"ActiveProfile": "power-saver"})");
    EXPECT_EQ(readings.lidClosed(), false);
    EXPECT_TRUE(readings.lowPowerMode());
}

} // namespace
