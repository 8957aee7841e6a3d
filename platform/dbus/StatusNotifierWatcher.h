#pragma once
// Whether the desktop's tray took this process's icon, as the tray's StatusNotifierWatcher tells.
//
// A tray that speaks StatusNotifierItem (Plasma's, Xfce's and LXQt's panels, GNOME's AppIndicator
// extension, swaybar, waybar) learns of each icon through the watcher "org.kde.StatusNotifierWatcher"
// on the session bus, whose property "RegisteredStatusNotifierItems" lists them. Such a tray draws
// the icon itself and never says where: the watcher's list is the one way to tell that it is shown.
//
// Qt serves its tray icon on a connection of its own under the name
// "org.kde.StatusNotifierItem-<pid>-<n>" (the process id and a count of the process's icons) and
// registers that name with the watcher. Watchers keep an entry as the name followed by the item's
// object path, as the bare name, or as the connection's unique name followed by the path. An entry
// is this process's when the bus says that the process owning its name is this one, or when it is
// Qt's name for this process and that name is owned now: exact whatever spelling the watcher keeps,
// and an entry left behind for a name nobody owns any more does not count.

#include "platform/dbus/BusConnection.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelimor::platform {

namespace statusNotifierWatcher {
inline constexpr const char *name = "org.kde.StatusNotifierWatcher";
inline constexpr const char *path = "/StatusNotifierWatcher";
inline constexpr const char *interface = "org.kde.StatusNotifierWatcher";
/// The prefix of the bus names Qt (and KDE's own libraries) serve tray icons under.
inline constexpr std::string_view itemNamePrefix = "org.kde.StatusNotifierItem-";
} // namespace statusNotifierWatcher

/// The bus name of a watcher's entry: the text before its object path, if it has one.
std::string_view statusNotifierEntryName(std::string_view entry);

/// Whether `name` is the name Qt gives a tray icon of process `pid`: the item prefix, the process id
/// in decimal, a '-' and a count.
bool isQtStatusNotifierName(std::string_view name, pid_t pid);

/// Whether the watcher on `bus` lists an item that process `pid` serves; none when no watcher answers.
std::optional<bool> statusNotifierWatcherListsProcess(BusConnection &bus, pid_t pid);

/// The question as the application asks it: behind an interface, so that views can be tested with
/// an answer of the test's own (FakeStatusNotifierItems).
class StatusNotifierItems {
public:
    virtual ~StatusNotifierItems() = default;
    /// Whether the desktop's watcher lists an item of this process; none when there is no watcher
    /// or it does not answer.
    virtual std::optional<bool> listsThisProcess() = 0;
};

/// Asks on the session bus, on a connection opened for the one question: it is asked rarely (when
/// the first-run hint shows), and a bus that does not answer costs at most `timeout`.
class SessionStatusNotifierItems final : public StatusNotifierItems {
public:
    static constexpr std::chrono::milliseconds timeout{500};
    std::optional<bool> listsThisProcess() override;
};

} // namespace pelimor::platform
