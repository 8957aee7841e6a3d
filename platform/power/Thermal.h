#pragma once
// The machine's thermal state from sysfs thermal zones (/sys/class/thermal/thermal_zone*).
//
// Each zone's temperature is held against its own trip points: reaching a "passive" trip means the
// kernel has begun throttling (serious), reaching a "hot" or "critical" trip means it is about to
// act drastically (critical), and coming within `fairMargin` of the passive trip is the warning
// sign (fair). The hottest zone decides. Trips at or below 0 °C are how drivers mark disabled ones.

#include <filesystem>

namespace pelimor::platform {

struct ThermalState {
    static constexpr int nominal = 0;
    static constexpr int fair = 1;
    static constexpr int serious = 2;
    static constexpr int critical = 3;
    /// In millidegrees Celsius, sysfs's unit.
    static constexpr long long fairMargin = 10000;
};

/// One of the `ThermalState` values; nominal when no zone can be read.
int readThermalState(const std::filesystem::path &thermalFolder);

} // namespace pelimor::platform
