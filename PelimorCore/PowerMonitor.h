#pragma once
// The power readings every policy decision rests on, and the one flag the helper daemon reads.

#include "PelimorCore/PowerSnapshot.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/power/PowerReadings.h"

#include <optional>

namespace pelimor {

class PowerMonitor {
public:
    PowerMonitor(platform::PowerReadings &readings, platform::InhibitorListing &inhibitors);
    PowerMonitor(const PowerMonitor &) = delete;
    PowerMonitor &operator=(const PowerMonitor &) = delete;

    /// Mains, battery, thermal level, lid and low-power mode as of now. Each program takes its
    /// snapshots from one thread.
    PowerSnapshot snapshot();

    /// Whether system sleep is switched off for lid-closed mode: logind lists the helper daemon's
    /// lid-switch lock. False when logind cannot be asked.
    bool sleepDisabledFlag();

private:
    struct BatteryReading {
        bool onAC = true;
        std::optional<int> percent;
    };

    BatteryReading batteryInfo();

    platform::PowerReadings &readings_;
    platform::InhibitorListing &inhibitors_;
    /// The last complete reading, repeated while the supplies cannot be read (the first time: mains,
    /// no battery).
    BatteryReading lastBattery_;
};

} // namespace pelimor
