#pragma once
// Everything a power snapshot is made of, behind one interface so that the snapshot's rules can be
// tried with readings of any shape.

#include "platform/dbus/BusConnection.h"
#include "platform/power/PowerSupplies.h"

#include <filesystem>
#include <optional>

namespace pelimor::platform {

class PowerReadings {
public:
    virtual ~PowerReadings() = default;
    /// None when the list of supplies cannot be read at all.
    virtual std::optional<PowerSourcesInfo> powerSources() = 0;
    /// One of the `ThermalState` values.
    virtual int thermalState() = 0;
    /// None when nothing reports a lid.
    virtual std::optional<bool> lidClosed() = 0;
    /// The user asked the system to save power.
    virtual bool lowPowerMode() = 0;
};

/// The Linux readings: supplies and thermal zones from sysfs; the lid from logind, else from the ACPI
/// button driver; low-power mode as power-profiles-daemon's "power-saver" profile. Without a system
/// bus the lid falls back and low-power mode reads off. The roots are parameters so that a fixture
/// tree can stand in for the real ones.
///
/// logind's lid and the daemon's profile are asked once and then kept: each service announces a
/// change of its property, and the bus one of its name's owner (a service that starts, stops or
/// restarts), and either makes the next reading ask again. The notices are read whenever a reading
/// is taken, so a reading misses only a change whose notice is still on its way. An answer that was
/// an error other than "not running" is not kept: it is asked for again next time.
class SystemPowerReadings final : public PowerReadings {
public:
    explicit SystemPowerReadings(std::filesystem::path sysfsRoot = "/sys",
                                 std::filesystem::path procRoot = "/proc");
    SystemPowerReadings(const SystemPowerReadings &) = delete;
    SystemPowerReadings &operator=(const SystemPowerReadings &) = delete;

    std::optional<PowerSourcesInfo> powerSources() override;
    int thermalState() override;
    std::optional<bool> lidClosed() override;
    bool lowPowerMode() override;

    /// Makes the next lid reading ask logind: for an owner that heard of a lid change on a
    /// connection of its own, which may have been told before this one.
    void forgetLid();

private:
    /// A service's answer as last asked for: `current` while no notice said it may have changed;
    /// an absent value that is current means the service is not running.
    template <typename T> struct Kept {
        bool current = false;
        std::optional<T> value;
    };

    /// The system bus, kept between readings, with every notice that arrived since the last
    /// reading taken in; opened again after it hung up. Null without one.
    BusConnection *systemBus();
    /// Subscribes the new connection to the notices that make a kept answer stale.
    bool watch(BusConnection &bus);
    static int onLogindChanged(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onProfileChanged(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onLogindOwner(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int onProfilesOwner(sd_bus_message *message, void *userdata, sd_bus_error *error);

    std::filesystem::path sysfsRoot_;
    std::filesystem::path procRoot_;
    std::optional<BusConnection> bus_;
    /// The connection hears every notice that makes a kept answer stale; without that, every
    /// reading asks.
    bool watching_ = false;
    Kept<bool> lid_;
    Kept<std::string> profile_;
};

} // namespace pelimor::platform
