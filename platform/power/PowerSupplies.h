#pragma once
// The machine's power supplies from sysfs (/sys/class/power_supply).
//
// Only a battery of the machine itself counts as "the battery": a supply of type "Battery" whose
// scope is not "Device" (a mouse's or headset's battery has scope "Device"); a UPS has its own type.
// Its charge is read from "capacity" (already a percentage), else "energy_now"/"energy_full", else
// "charge_now"/"charge_full", so the caller can round it the one way every figure is rounded.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelimor::platform {

struct PowerSourceDescription {
    std::string name;             ///< the sysfs entry, "BAT0", "AC", "hidpp_battery_0"
    std::string type;             ///< the sysfs type, "Battery", "Mains", "UPS", "USB", …
    bool internalBattery = false; ///< the machine's own battery
    std::optional<long long> currentCapacity;
    std::optional<long long> maxCapacity;

    bool operator==(const PowerSourceDescription &) const = default;
};

struct PowerSourcesInfo {
    /// The machine runs from its own battery: no external supply is online, and the battery says it
    /// is discharging or an external supply says it is offline. A machine without a battery never is.
    bool onBatteryPower = false;
    std::vector<PowerSourceDescription> sources; ///< in name order

    bool operator==(const PowerSourcesInfo &) const = default;
};

/// None when the folder cannot be listed (no sysfs in a container, say); an empty list when the
/// machine has no supplies at all, as many desktops do.
std::optional<PowerSourcesInfo> readPowerSources(const std::filesystem::path &powerSupplyFolder);

} // namespace pelimor::platform
