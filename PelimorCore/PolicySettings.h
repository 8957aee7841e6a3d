#pragma once
// The user's keep-awake policy and per-session answers to waiting agents.

#include "PelimorCore/PowerSnapshot.h"
#include "PelimorCore/util/Date.h"

#include <map>
#include <set>
#include <string>

namespace pelimor {

struct PolicySettings {
    int batteryFloor = 20; ///< percent; on battery, keep-awake stops at or below it
    ThermalLevel thermalCutoff = ThermalLevel::serious;
    TimeInterval waitingOnUserGrace = 1800;
    TimeInterval stalledGrace = 600;
    TimeInterval afterWorkLinger = 300; ///< 0 or less turns the linger off
    bool lidClosedMode = true;
    bool lidClosedOnBattery = true;
    bool onlyWhenPluggedIn = false;
    bool respectLowPowerMode = true;
    /// Not a user setting and never stored: the controller sets it on every pass to whether
    /// lid-closed mode is available.
    bool holdForQuotaReset = false;

    bool operator==(const PolicySettings &) const = default;
};

/// Keyed by session key. The controller clears a session's entries when its state changes.
struct SessionOverrides {
    std::map<std::string, Date> waitUntil; ///< a waiting session keeps the machine awake until then
    std::set<std::string> ignored;         ///< these sessions give no reason to stay awake at all

    bool operator==(const SessionOverrides &) const = default;
};

} // namespace pelimor
