/*
 * Builds a PowerSnapshot from the platform readings and tells whether logind lists the helper's
 * lid-switch lock. The battery part goes through batteryInfo, which remembers its last reading and
 * repeats it when the power sources cannot be read.
 */
#include "PelimorCore/PowerMonitor.h"

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <limits>

namespace pelimor {

// The platform layer may not include the core, so the helper's label is spelled there again.
static_assert(platform::LidSwitchLock::who == Pelimor::helperLabel);

PowerMonitor::PowerMonitor(platform::PowerReadings &readings, platform::InhibitorListing &inhibitors)
    : readings_(readings), inhibitors_(inhibitors) {}

PowerSnapshot PowerMonitor::snapshot() {
    const BatteryReading battery = batteryInfo();
    PowerSnapshot snapshot;
    snapshot.onAC = battery.onAC;
    snapshot.batteryPercent = battery.percent;
    snapshot.thermal = thermalLevelFromSystemState(readings_.thermalState());
    // A lid state that cannot be read counts as open.
    snapshot.lidClosed = readings_.lidClosed().value_or(false);
    snapshot.lowPowerMode = readings_.lowPowerMode();
    return snapshot;
}

PowerMonitor::BatteryReading PowerMonitor::batteryInfo() {
    const auto info = readings_.powerSources();
    if (!info) {
        return lastBattery_;
    }
    // onAC follows the system's flag alone; percent stays none unless a usable internal battery is
    // found.
    BatteryReading reading{.onAC = !info->onBatteryPower};
    for (const platform::PowerSourceDescription &source : info->sources) {
        // Skips external supplies, missing values, a maximum of zero or less and a negative
        // charge. The first usable battery sets the percent and ends the loop.
        if (!source.internalBattery || !source.currentCapacity || !source.maxCapacity ||
            *source.maxCapacity <= 0 || *source.currentCapacity < 0) {
            continue;
        }
        // Multiplying first keeps a half exact (1 of 200 is 0.5 and rounds up), which dividing first
        // would not guarantee.
        const double percent =
            static_cast<double>(*source.currentCapacity) * 100.0 / static_cast<double>(*source.maxCapacity);
        // A charge far above its maximum could give a percent beyond int, so such a source is
        // skipped rather than converted.
        if (percent > std::numeric_limits<int>::max()) {
            continue;
        }
        reading.percent = static_cast<int>(roundHalfAwayFromZero(percent));
        break;
    }
    // Only a successful read replaces the remembered reading.
    lastBattery_ = reading;
    return reading;
}

bool PowerMonitor::sleepDisabledFlag() {
    const auto inhibitors = inhibitors_.listInhibitors();
    return inhibitors && std::any_of(inhibitors->begin(), inhibitors->end(), platform::isLidSwitchLock);
}

} // namespace pelimor
