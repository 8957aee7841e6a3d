#pragma once
// Whether the desktop has a tray to show the application's icon in, followed as trays come and go.
//
// A tray may start after the application (an autostart that wins the race with the panel at login)
// or be restarted with its panel. Two kinds are looked for: an XEmbed tray, which owns the screen's
// "_NET_SYSTEM_TRAY_S<n>" selection and announces itself on the root window; and a tray that speaks
// StatusNotifierItem, whose watcher "org.kde.StatusNotifierWatcher" on the session bus says whether
// a host that draws the icons has registered with it.
//
// Qt settles which of the two its tray icon speaks when the process makes its first icon, once for
// the process's life: where no watcher had a host by then, it only ever docks into an XEmbed tray.
// The icon is therefore made only once a tray is here (see PelimorScene).
//
// Main thread only.

#include <QObject>

#include <cstdint>
#include <memory>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace pelimor {

class DescriptorWatch;

namespace platform {
class XEmbedTrayColors;
}

class TrayPresence : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    /// Whether a tray is there now.
    virtual bool present() const = 0;

signals:
    /// A tray appeared, went away or was replaced by another.
    void changed();
};

/// The desktop's trays: an XEmbed one on the X server the application runs on (under X11 and
/// XWayland), and a StatusNotifierItem host on the session bus.
class DesktopTrayPresence final : public TrayPresence {
    Q_OBJECT

public:
    explicit DesktopTrayPresence(QObject *parent = nullptr);
    ~DesktopTrayPresence() override;

    bool present() const override { return xembedTray_ || statusNotifierHost_; }

private slots:
    /// Asks the watcher, if there is one, whether a host registered with it.
    void askWatcher();

private:
    /// `replaced`: the watcher's name changed hands, so the tray behind it is a new one.
    void ask(bool replaced);
    void followXEmbed();

    std::unique_ptr<platform::XEmbedTrayColors> xembed_;
    std::unique_ptr<DescriptorWatch> xembedWatch_;
    bool xembedTray_ = false;
    std::uint32_t xembedOwner_ = 0;
    QDBusServiceWatcher *watcher_ = nullptr;
    bool statusNotifierHost_ = false;
    /// Counts the questions to the watcher; an answer counts only while it is to the last one.
    unsigned asked_ = 0;
    /// Whether the watcher changed hands since an answer last counted.
    bool replaced_ = false;
};

} // namespace pelimor
