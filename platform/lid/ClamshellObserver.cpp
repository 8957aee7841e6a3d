#include "platform/lid/ClamshellObserver.h"

#include "platform/dbus/BusNames.h"
#include "platform/dbus/PropertiesChanged.h"

#include <cstring>
#include <string>
#include <utility>

namespace pelimor::platform {
std::unique_ptr<ClamshellObserver> ClamshellObserver::create(Handler handler, Post post) {
    std::optional<BusConnection> bus = BusConnection::open(BusKind::system);
    if (!bus) {
        return nullptr;
    }
    std::unique_ptr<ClamshellObserver> observer(
        new ClamshellObserver(std::move(*bus), std::move(handler), std::move(post)));
    if (!observer->subscribe()) {
        return nullptr;
    }
    // Notices that came in while the subscriptions were confirmed sit in the connection's queue,
    // where a readable descriptor would never show them.
    observer->process();
    return observer;
}

ClamshellObserver::ClamshellObserver(BusConnection bus, Handler handler, Post post)
    : bus_(std::move(bus)), handler_(std::move(handler)), post_(std::move(post)) {}

ClamshellObserver::~ClamshellObserver() {
    sd_bus_slot_unref(logindSlot_);
    sd_bus_slot_unref(upowerSlot_);
}

bool ClamshellObserver::subscribe() {
    // The sender is part of each rule, so the bus passes on only what the owner of logind's or
    // UPower's name says; another client cannot make us run passes by sending look-alike notices.
    const std::string logindMatch = propertiesChangedMatch(logind::name, logind::path, logind::manager);
    const std::string upowerMatch = propertiesChangedMatch(upower::name, upower::path, upower::interface);
    return sd_bus_add_match(bus_.get(), &logindSlot_, logindMatch.c_str(),
                            &ClamshellObserver::onPropertiesChanged, this) >= 0 &&
           sd_bus_add_match(bus_.get(), &upowerSlot_, upowerMatch.c_str(),
                            &ClamshellObserver::onPropertiesChanged, this) >= 0;
}

int ClamshellObserver::fd() const {
    return sd_bus_get_fd(bus_.get());
}

bool ClamshellObserver::process() {
    return bus_.processPending();
}

int ClamshellObserver::onPropertiesChanged(sd_bus_message *message, void *userdata, sd_bus_error *) {
    auto *self = static_cast<ClamshellObserver *>(userdata);
    const char *interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || sd_bus_message_rewind(message, true) < 0) {
        return 0;
    }
    const char *property = std::strcmp(interface, logind::manager) == 0     ? "LidClosed"
                           : std::strcmp(interface, upower::interface) == 0 ? "LidIsClosed"
                                                                            : nullptr;
    if (property != nullptr && propertiesChangedNames(message, property)) {
        // A copy, so that queued calls stay valid if the observer goes before they run.
        self->post_([handler = self->handler_] { handler(); });
    }
    return 0;
}

} // namespace pelimor::platform
