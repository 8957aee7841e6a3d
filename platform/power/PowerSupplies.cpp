/*
 * Builds PowerSourcesInfo from a power_supply folder. Each entry becomes a description with its
 * type and charge, while flags gathered over all entries decide onBatteryPower at the end. Entries
 * of scope "Device" are listed but play no part in that decision, and UPS entries never count as
 * external supplies.
 */
#include "platform/power/PowerSupplies.h"

#include "platform/power/KernelAttribute.h"

namespace pelimor::platform {
namespace {

// Both values are in the unit of the files they came from; max is 100 when current is a
// percentage.
struct Charge {
    std::optional<long long> current;
    std::optional<long long> max;
};

Charge readCharge(const std::filesystem::path &supply) {
    // capacity wins whenever it reads as a number: 57 gives {57, 100}.
    if (const auto capacity = readKernelInteger(supply / "capacity")) {
        return {capacity, 100};
    }
    // The first unit with either file readable decides, even when only one of its pair reads:
    // energy_now alone gives {now, none}, and charge is not tried.
    for (const char *unit : {"energy", "charge"}) {
        auto now = readKernelInteger(supply / (std::string(unit) + "_now"));
        auto full = readKernelInteger(supply / (std::string(unit) + "_full"));
        if (now || full) {
            return {now, full};
        }
    }
    // With no readable file, neither value is set, as happens for a mains adapter.
    return {};
}

} // namespace

std::optional<PowerSourcesInfo> readPowerSources(const std::filesystem::path &powerSupplyFolder) {
    const auto entries = kernelEntries(powerSupplyFolder);
    if (!entries) {
        return std::nullopt;
    }
    PowerSourcesInfo info;
    bool externalOnline = false, externalOffline = false, batteryDischarging = false, hasBattery = false;
    for (const std::filesystem::path &supply : *entries) {
        PowerSourceDescription source;
        source.name = supply.filename().string();
        source.type = readKernelAttribute(supply / "type").value_or("");
        // A missing scope file compares unequal to "Device", so that supply counts as the
        // machine's own.
        const bool deviceScope = readKernelAttribute(supply / "scope") == "Device";
        const Charge charge = readCharge(supply);
        source.currentCapacity = charge.current;
        source.maxCapacity = charge.max;
        if (source.type == "Battery" && !deviceScope) {
            source.internalBattery = true;
            hasBattery = true;
            batteryDischarging =
                batteryDischarging || readKernelAttribute(supply / "status") == "Discharging";
        } else if (source.type != "Battery" && source.type != "UPS" && !deviceScope) {
            // An unreadable online file counts as neither online nor offline.
            const auto online = readKernelInteger(supply / "online");
            externalOnline = externalOnline || (online && *online != 0);
            externalOffline = externalOffline || (online && *online == 0);
        }
        info.sources.push_back(std::move(source));
    }
    // A battery "Discharging" with AC online 0 gives true. AC online 1 gives false whatever the
    // battery says. A battery "Unknown" with no external supply reporting online gives false.
    info.onBatteryPower = hasBattery && !externalOnline && (batteryDischarging || externalOffline);
    return info;
}

} // namespace pelimor::platform
