#pragma once
// Which trays the desktop has to show the application's icon in, followed as trays come and go.
//
// A tray may start after the application (an autostart that wins the race with the panel at login),
// be restarted with its panel, or be replaced by a panel of another kind. Two kinds are looked for:
// an XEmbed tray, which owns the screen's "_NET_SYSTEM_TRAY_S<n>" selection and announces itself on
// the root window; and a tray that speaks StatusNotifierItem, whose watcher
// "org.kde.StatusNotifierWatcher" on the session bus says whether a host that draws the icons has
// registered with it. The watcher is followed each time it comes, goes or changes hands, for as long
// as the application runs.
//
// Main thread only.

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace pelimor {

class DescriptorWatch;
class MainQueue;

namespace platform {
class XEmbedTrayColors;
}

/// An XEmbed tray: its window, and which of the trays seen so far it is. A tray started again may have
/// the window number of the one before it, and still needs its icon docked anew.
struct XEmbedTrayId {
    std::uint32_t window = 0;
    std::uint64_t arrival = 0;
    bool operator==(const XEmbedTrayId &) const = default;
};

class TrayPresence : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    /// The XEmbed tray that holds the selection now; none without one.
    virtual std::optional<XEmbedTrayId> xembedTray() const = 0;
    /// Whether a StatusNotifierItem host is registered with the desktop's watcher now.
    virtual bool statusNotifierHost() const = 0;
    /// Whether a tray of either kind is there now.
    bool present() const { return xembedTray().has_value() || statusNotifierHost(); }

signals:
    /// A tray appeared, went away or was replaced by another.
    void changed();
};

/// The desktop's trays: an XEmbed one on the X server the application runs on (under X11 and
/// XWayland), and a StatusNotifierItem host on the session bus.
class DesktopTrayPresence final : public TrayPresence {
    Q_OBJECT

public:
    /// Follows the watcher on `bus`; `queue` runs the later questions to a watcher that has just
    /// come (none: Qt's timers).
    explicit DesktopTrayPresence(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 std::shared_ptr<MainQueue> queue = {}, QObject *parent = nullptr);
    ~DesktopTrayPresence() override;

    std::optional<XEmbedTrayId> xembedTray() const override { return xembedTray_; }
    bool statusNotifierHost() const override { return statusNotifierHost_; }

    /// Seconds after a watcher takes its name at which it is asked again whether a host registered:
    /// one that has its host from the start may answer only once it has set itself up.
    static constexpr double watcherAskedAgainAfter[] = {1, 3};

private slots:
    /// Asks the watcher, if there is one, whether a host registered.
    void askWatcher();

private:
    /// `replaced`: the watcher's name changed hands, so the tray behind it is a new one.
    void ask(bool replaced);
    void followXEmbed();
    void later(double seconds, std::function<void()> work);

    QDBusConnection bus_;
    std::shared_ptr<MainQueue> queue_;
    std::unique_ptr<platform::XEmbedTrayColors> xembed_;
    std::unique_ptr<DescriptorWatch> xembedWatch_;
    std::optional<XEmbedTrayId> xembedTray_;
    QDBusServiceWatcher *watcher_ = nullptr;
    bool statusNotifierHost_ = false;
    /// Counts the questions to the watcher; an answer counts only while it is to the last one.
    unsigned asked_ = 0;
    /// Whether the watcher changed hands since an answer last counted.
    bool replaced_ = false;
};

} // namespace pelimor
