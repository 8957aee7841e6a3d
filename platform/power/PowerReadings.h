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

private:
    /// The system bus, kept between readings and opened again after it hung up; null without one.
    BusConnection *systemBus();

    std::filesystem::path sysfsRoot_;
    std::filesystem::path procRoot_;
    std::optional<BusConnection> bus_;
};

} // namespace pelimor::platform
