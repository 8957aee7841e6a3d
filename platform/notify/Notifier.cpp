/*
 * Sends safety-stop notices to org.freedesktop.Notifications over a session bus connection that is
 * opened on first use and reopened once it has closed. The permission is taken from whether
 * GetServerInformation gets an answer, and a request only reads it again. A post tries Notify and
 * falls back to the log sink when there is no bus or the reply fails.
 */
#include "platform/notify/Notifier.h"

#include "platform/log/SystemLog.h"

#include <cstdint>
#include <utility>

namespace pelimor::platform {
namespace {

constexpr const char *notificationsName = "org.freedesktop.Notifications";
constexpr const char *notificationsPath = "/org/freedesktop/Notifications";
constexpr const char *notificationsInterface = "org.freedesktop.Notifications";

} // namespace

// An empty log sink is replaced with systemLog, so log_ can always be called.
Notifier::Notifier(std::string applicationName, std::string desktopEntry, LogSink log)
    : applicationName_(std::move(applicationName)), desktopEntry_(std::move(desktopEntry)),
      log_(log ? std::move(log) : LogSink(systemLog)) {}

void Notifier::permission(std::function<void(AlertPermission)> completion) {
    BusConnection *bus = sessionBus();
    const bool answers =
        bus != nullptr && static_cast<bool>(bus->call(notificationsName, notificationsPath,
                                                      notificationsInterface, "GetServerInformation"));
    // The completion runs synchronously, before permission returns.
    completion(answers ? AlertPermission::allowed : AlertPermission::notAsked);
}

void Notifier::requestPermission(std::function<void(bool)> completion) {
    // The reference capture relies on permission calling the lambda before it returns.
    permission([&completion](AlertPermission answer) { completion(answer == AlertPermission::allowed); });
}

void Notifier::postSafetyStop(const std::string &message) {
    // In the Notify arguments each array is given as its element count followed by its elements:
    // no actions, and either no hints or the single desktop-entry hint with its variant type "s".
    if (BusConnection *bus = sessionBus()) {
        // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout); -1
        // leaves the display time to the desktop.
        const BusMessage reply =
            desktopEntry_.empty()
                ? bus->call(notificationsName, notificationsPath, notificationsInterface, "Notify",
                            "susssasa{sv}i", applicationName_.c_str(), std::uint32_t{0}, "", title,
                            message.c_str(), 0, 0, std::int32_t{-1})
                : bus->call(notificationsName, notificationsPath, notificationsInterface, "Notify",
                            "susssasa{sv}i", applicationName_.c_str(), std::uint32_t{0}, "", title,
                            message.c_str(), 0, 1, "desktop-entry", "s", desktopEntry_.c_str(),
                            std::int32_t{-1});
        if (reply) {
            return;
        }
    }
    // This is reached when there is no bus or the reply failed; the line is logPrefix followed by
    // the message.
    log_(std::string(logPrefix) + message);
}

BusConnection *Notifier::sessionBus() {
    // A connection that was opened and later closed is replaced. A failed open leaves bus_ empty
    // and is tried again on the next call.
    if (!bus_ || !bus_->isOpen()) {
        bus_ = BusConnection::open(BusKind::session);
    }
    if (!bus_) {
        return nullptr;
    }
    // Nothing here subscribes to anything, but what the bus sends unasked (name notices) would
    // otherwise pile up in the connection's queue for as long as it lives.
    while (sd_bus_process(bus_->get(), nullptr) > 0) {
    }
    // The pointer stays valid until a later sessionBus call replaces bus_.
    return &*bus_;
}

} // namespace pelimor::platform
