#pragma once
// The application's own icon in an XEmbed tray.
//
// Qt's tray icon speaks one kind of tray for the whole life of the process: on X11, Qt settles at the
// first icon whether the session has a StatusNotifierItem host, and from then on every icon the
// process makes either speaks StatusNotifierItem (a host draws it) or docks into an XEmbed tray,
// whatever trays come later. A panel replaced by one of the other kind would never get the icon. So
// Qt's icon serves StatusNotifierItem hosts alone (see PelimorScene), and an XEmbed tray gets this one:
// a small window docked into the tray, drawn here, answering clicks as Qt's own does.
//
// Main thread only.

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace pelimor {

class DescriptorWatch;

namespace platform {
class XEmbedDock;
}

class XEmbedTrayIcon final : public QWidget {
    Q_OBJECT

public:
    /// An icon for the XEmbed tray whose window is `tray`: docked into it and shown when the
    /// application runs on an X server; anywhere else made, but docked nowhere and never shown.
    explicit XEmbedTrayIcon(std::uint32_t tray);
    ~XEmbedTrayIcon() override;

    /// The tray it was docked into.
    std::uint32_t tray() const { return tray_; }
    /// Whether the tray was asked to take it.
    bool docked() const { return docked_; }
    /// Whether the tray has taken it in, from when it is shown.
    bool embedded() const { return embedded_; }

    void setIcon(const QIcon &icon);
    const QIcon &icon() const { return icon_; }
    /// The menu a right click opens; none opens nothing.
    void setContextMenu(QMenu *menu) { menu_ = menu; }

    /// Where the icon is on the screen, in the application's coordinates; empty until a tray took it in.
    QRect globalGeometry() const;

    /// The size an icon starts at, which trays then fit to their own.
    static constexpr int startingSize = 22;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);

protected:
    void paintEvent(QPaintEvent *event) override;
    QPaintEngine *paintEngine() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    /// For a tray without an alpha channel: blends the icon over the tray's background where the
    /// icon lies, and puts the result into the window.
    void drawOnBackground();

    std::uint32_t tray_;
    std::unique_ptr<platform::XEmbedDock> dock_;
    std::unique_ptr<DescriptorWatch> watch_;
    bool docked_ = false;
    bool embedded_ = false;
    /// Whether the icon is drawn here onto the tray's background rather than by Qt with its alpha.
    bool onBackground_ = false;
    QIcon icon_;
    QPointer<QMenu> menu_;
};

} // namespace pelimor
