#include "platform/power/PowerReadings.h"

#include "platform/dbus/LogindInhibitor.h"
#include "platform/dbus/PowerProfiles.h"
#include "platform/power/AcpiLid.h"
#include "platform/power/Thermal.h"

namespace pelimor::platform {

SystemPowerReadings::SystemPowerReadings(std::filesystem::path sysfsRoot, std::filesystem::path procRoot)
    : sysfsRoot_(std::move(sysfsRoot)), procRoot_(std::move(procRoot)) {}

std::optional<PowerSourcesInfo> SystemPowerReadings::powerSources() {
    return readPowerSources(sysfsRoot_ / "class" / "power_supply");
}

int SystemPowerReadings::thermalState() {
    return readThermalState(sysfsRoot_ / "class" / "thermal");
}

std::optional<bool> SystemPowerReadings::lidClosed() {
    if (BusConnection *bus = systemBus()) {
        if (auto closed = logindLidClosed(*bus)) {
            return closed;
        }
    }
    return readAcpiLidClosed(procRoot_ / "acpi" / "button" / "lid");
}

bool SystemPowerReadings::lowPowerMode() {
    BusConnection *bus = systemBus();
    return bus != nullptr && powerProfilesActiveProfile(*bus) == "power-saver";
}

BusConnection *SystemPowerReadings::systemBus() {
    if (!bus_ || !bus_->isOpen()) {
        bus_ = BusConnection::open(BusKind::system);
    }
    if (!bus_) {
        return nullptr;
    }
    // Nothing here subscribes to anything, but what the bus sends unasked (name notices) would
    // otherwise pile up in the connection's queue for as long as it lives.
    while (sd_bus_process(bus_->get(), nullptr) > 0) {
    }
    return &*bus_;
}

} // namespace pelimor::platform
