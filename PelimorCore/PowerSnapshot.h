#pragma once
// One reading of the power state, as the policy sees it.

#include <compare>
#include <optional>

namespace pelimor {

/// Ordered by raw value: nominal 0 < fair 1 < serious 2 < critical 3.
enum class ThermalLevel { nominal = 0, fair = 1, serious = 2, critical = 3 };

inline int rawValue(ThermalLevel level) { return static_cast<int>(level); }
/// None outside 0...3.
std::optional<ThermalLevel> thermalLevelFromRawValue(int raw);
/// The system's thermal state with the same raw value; an unknown state counts as serious, so that a
/// reading the system invents later still stops keep-awake under the default cut-off.
ThermalLevel thermalLevelFromSystemState(int systemState);

inline auto operator<=>(ThermalLevel a, ThermalLevel b) { return rawValue(a) <=> rawValue(b); }

struct PowerSnapshot {
    bool onAC = false;
    std::optional<int> batteryPercent; ///< none when no internal battery reports a charge
    ThermalLevel thermal = ThermalLevel::nominal;
    bool lidClosed = false;
    bool lowPowerMode = false;

    bool operator==(const PowerSnapshot &) const = default;
};

} // namespace pelimor
