/*
 * Each zone's temperature is checked against its own trip points, and the worst result over all
 * zones wins. zoneState looks for trip_point_*_type files, reads each one's matching _temp file,
 * and keeps the lowest passive trip and the lowest critical-or-hot trip. readThermalState takes
 * the highest state over the zones.
 */
#include "platform/power/Thermal.h"

#include "platform/power/KernelAttribute.h"

#include <algorithm>
#include <optional>
#include <string>

namespace pelimor::platform {
namespace {

// Keeps the lowest trip of a kind, so the earliest one decides: trips 95000 then 85000 leave
// 85000.
void lowerTo(std::optional<long long> &threshold, long long value) {
    threshold = threshold ? std::min(*threshold, value) : value;
}

int zoneState(const std::filesystem::path &zone) {
    const auto temperature = readKernelInteger(zone / "temp");
    // An unreadable zone counts as nominal, so it never raises the maximum taken over the zones.
    if (!temperature) {
        return ThermalState::nominal;
    }
    std::optional<long long> passive, critical;
    for (const std::filesystem::path &typeFile :
         kernelEntries(zone, "trip_point_").value_or(std::vector<std::filesystem::path>{})) {
        std::string name = typeFile.filename().string();
        if (!name.ends_with("_type")) {
            continue;
        }
        const auto type = readKernelAttribute(typeFile);
        // Swaps the trailing "type" for "temp": "trip_point_0_type" becomes "trip_point_0_temp".
        name.replace(name.size() - 4, 4, "temp");
        const auto trip = readKernelInteger(zone / name);
        if (!type || !trip || *trip <= 0) {
            continue;
        }
        if (*type == "passive") {
            lowerTo(passive, *trip);
        } else if (*type == "critical" || *type == "hot") {
            lowerTo(critical, *trip);
        }
    }
    if (critical && *temperature >= *critical) {
        return ThermalState::critical;
    }
    if (passive && *temperature >= *passive) {
        return ThermalState::serious;
    }
    // Example: a passive trip at 80000 with the margin of 10000 gives fair from 70000 through
    // 79999.
    if (passive && *temperature >= *passive - ThermalState::fairMargin) {
        return ThermalState::fair;
    }
    return ThermalState::nominal;
}

} // namespace

int readThermalState(const std::filesystem::path &thermalFolder) {
    int state = ThermalState::nominal;
    for (const std::filesystem::path &zone :
         kernelEntries(thermalFolder, "thermal_zone").value_or(std::vector<std::filesystem::path>{})) {
        state = std::max(state, zoneState(zone));
    }
    return state;
}

} // namespace pelimor::platform
