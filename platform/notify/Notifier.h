#pragma once
// Safety notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), which GNOME, KDE and the other desktops serve.
//
// The service has no notion of asking the user first: notifications may be shown whenever it
// answers, and nothing can be shown while it does not. So the permission reads allowed when the
// service answers GetServerInformation and notAsked when nothing answers, and a request asks
// nobody. Each safety stop is a new notification (replaces_id 0), never an update of the last, so
// two stops in a row leave two notices. When nothing can show one, the message goes to the system
// log instead, so that it is not lost.

#include "platform/dbus/BusConnection.h"
#include "platform/notify/SafetyNotifying.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelimor::platform {

class Notifier final : public SafetyNotifying {
public:
    static constexpr const char *title = "Pelimor let your computer sleep";
    static constexpr const char *logPrefix = "Pelimor safety stop: ";

    /// Where the message goes when no notification can be shown: one line, prefix included.
    using LogSink = std::function<void(std::string_view line)>;

    /// `applicationName` is the sender the desktop shows; `desktopEntry` (the desktop file's name
    /// without ".desktop") lets it find the application's icon and settings, and is left out when
    /// empty. `log` defaults to the system log.
    Notifier(std::string applicationName, std::string desktopEntry, LogSink log = {});
    Notifier(const Notifier &) = delete;
    Notifier &operator=(const Notifier &) = delete;

    void permission(std::function<void(AlertPermission)> completion) override;
    void requestPermission(std::function<void(bool)> completion) override;
    void postSafetyStop(const std::string &message) override;

private:
    BusConnection *sessionBus();

    std::string applicationName_;
    std::string desktopEntry_;
    LogSink log_;
    std::optional<BusConnection> bus_;
};

} // namespace pelimor::platform
