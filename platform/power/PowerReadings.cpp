#include "platform/power/PowerReadings.h"

#include "platform/dbus/BusNames.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/dbus/PowerProfiles.h"
#include "platform/dbus/PropertiesChanged.h"
#include "platform/power/AcpiLid.h"
#include "platform/power/Thermal.h"

#include <string>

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
        if (!lid_.current) {
            lid_.value = logindLidClosed(*bus);
            lid_.current = watching_ && (lid_.value || bus->lastErrorIsNoOwner());
        }
        if (lid_.value) {
            return lid_.value;
        }
    }
    return readAcpiLidClosed(procRoot_ / "acpi" / "button" / "lid");
}

bool SystemPowerReadings::lowPowerMode() {
    BusConnection *bus = systemBus();
    if (bus == nullptr) {
        return false;
    }
    if (!profile_.current) {
        ActiveProfile answer = powerProfilesActiveProfile(*bus);
        profile_.value = std::move(answer.profile);
        profile_.current = watching_ && (profile_.value || answer.notRunning);
    }
    return profile_.value == "power-saver";
}

void SystemPowerReadings::forgetLid() {
    lid_.current = false;
}

BusConnection *SystemPowerReadings::systemBus() {
    if (!bus_ || !bus_->isOpen()) {
        bus_ = BusConnection::open(BusKind::system);
        lid_ = {};
        profile_ = {};
        // Subscribed before anything is asked, so that no change can fall between an answer and
        // the notices.
        watching_ = bus_ && watch(*bus_);
    }
    if (!bus_) {
        return nullptr;
    }
    // The notices that arrived since the last reading; the bus's other unasked messages would
    // otherwise pile up in the connection's queue for as long as it lives.
    while (sd_bus_process(bus_->get(), nullptr) > 0) {
    }
    return &*bus_;
}

bool SystemPowerReadings::watch(BusConnection &bus) {
    // Floating matches: they go with the connection, which this object owns. The sender is part of
    // each rule, so that only the owner of the service's name can make a kept answer stale.
    const auto add = [&](const std::string &match, sd_bus_message_handler_t handler) {
        return sd_bus_add_match(bus.get(), nullptr, match.c_str(), handler, this) >= 0;
    };
    bool watching = add(propertiesChangedMatch(logind::name, logind::path, logind::manager),
                        &SystemPowerReadings::onLogindChanged) &&
                    add(nameOwnerChangedMatch(logind::name), &SystemPowerReadings::onLogindOwner);
    for (const PowerProfilesService &service : powerProfilesServices) {
        watching = watching &&
                   add(propertiesChangedMatch(service.name, service.path, service.name),
                       &SystemPowerReadings::onProfileChanged) &&
                   add(nameOwnerChangedMatch(service.name), &SystemPowerReadings::onProfilesOwner);
    }
    return watching;
}

int SystemPowerReadings::onLogindChanged(sd_bus_message *message, void *userdata, sd_bus_error *) {
    if (propertiesChangedNames(message, "LidClosed")) {
        static_cast<SystemPowerReadings *>(userdata)->lid_.current = false;
    }
    return 0;
}

int SystemPowerReadings::onProfileChanged(sd_bus_message *message, void *userdata, sd_bus_error *) {
    if (propertiesChangedNames(message, "ActiveProfile")) {
        static_cast<SystemPowerReadings *>(userdata)->profile_.current = false;
    }
    return 0;
}

int SystemPowerReadings::onLogindOwner(sd_bus_message *, void *userdata, sd_bus_error *) {
    static_cast<SystemPowerReadings *>(userdata)->lid_.current = false;
    return 0;
}

int SystemPowerReadings::onProfilesOwner(sd_bus_message *, void *userdata, sd_bus_error *) {
    static_cast<SystemPowerReadings *>(userdata)->profile_.current = false;
    return 0;
}

} // namespace pelimor::platform
