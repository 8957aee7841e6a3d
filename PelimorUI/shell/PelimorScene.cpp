#include "PelimorUI/shell/PelimorScene.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/MenuBarGlyphImage.h"
#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/shell/TrayActivation.h"
#include "PelimorUI/shell/WindowCoordinator.h"

#include <QGuiApplication>
#include <QScreen>

namespace pelimor {

PelimorScene::PelimorScene(AppModel &model, WindowCoordinator &windows, const TrayColors &tray,
                           std::shared_ptr<platform::StatusNotifierItems> trayItems,
                           std::shared_ptr<TrayPresence> presence)
    : model_(model), windows_(windows), trayColors_(tray), whereabouts_(std::move(trayItems)),
      presence_(presence ? std::move(presence) : std::make_shared<DesktopTrayPresence>()) {
    whereabouts_.setIconGeometry([this] { return iconGeometry(); });
    whereabouts_.setTrayPresent(presence_->present());
    windows_.setTrayWhereabouts(&whereabouts_);
    connect(&model_, &AppModel::menuBarGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::heldGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::appearanceChanged, this, &PelimorScene::updateIcon);
    connect(presence_.get(), &TrayPresence::changed, this, &PelimorScene::followTray);
    TrayActivation::watch();
    updateIcon();
}

PelimorScene::~PelimorScene() {
    windows_.setTrayWhereabouts(nullptr);
}

QSystemTrayIcon &PelimorScene::statusNotifierIcon() {
    if (statusNotifierIcon_) {
        return *statusNotifierIcon_;
    }
    statusNotifierIcon_ = std::make_unique<QSystemTrayIcon>(picture_);
    statusNotifierIcon_->setToolTip(toolTip_);
    statusNotifierIcon_->setContextMenu(&windows_.trayMenu());
    connect(statusNotifierIcon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                activated(reason, statusNotifierIcon_->geometry());
            });
    return *statusNotifierIcon_;
}

void PelimorScene::showInXEmbedTray(const XEmbedTrayId &tray) {
    if (xembedIcon_ && dockedInto_ == tray) {
        return;
    }
    // The icon docked into a tray that went goes first, so a tray that took it sees it leave.
    xembedIcon_.reset();
    xembedIcon_ = std::make_unique<XEmbedTrayIcon>(tray.window);
    dockedInto_ = tray;
    xembedIcon_->setIcon(picture_);
    xembedIcon_->setToolTip(toolTip_);
    xembedIcon_->setContextMenu(&windows_.trayMenu());
    connect(xembedIcon_.get(), &XEmbedTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                activated(reason, xembedIcon_->globalGeometry());
            });
}

void PelimorScene::activated(QSystemTrayIcon::ActivationReason reason, const QRect &iconGeometry) {
    // Taken on every activation, so that a position passed with one is never used for another.
    const std::optional<QPoint> clicked = TrayActivation::take();
    if (reason == QSystemTrayIcon::Trigger) {
        whereabouts_.activated();
        windows_.togglePanel(trayAnchor(iconGeometry, clicked));
    }
}

PelimorScene::Shown PelimorScene::shown() const {
    if (statusNotifierIcon_ && statusNotifierIcon_->isVisible()) {
        return Shown::statusNotifierItem;
    }
    return xembedIcon_ ? Shown::xembed : Shown::none;
}

QRect PelimorScene::iconGeometry() const {
    if (xembedIcon_) {
        return xembedIcon_->globalGeometry();
    }
    return statusNotifierIcon_ ? statusNotifierIcon_->geometry() : QRect();
}

QRect PelimorScene::trayAnchor(const QRect &iconGeometry, std::optional<QPoint> clicked) {
    if (!iconGeometry.isEmpty() || !clicked) {
        return iconGeometry;
    }
    QPoint at = *clicked;
    // The host passes the window system's pixels; on X11 Qt may scale its own coordinates (the
    // screen's origin stays where it is). A Wayland compositor passes its own layout's, which no
    // window of the application is placed in anyway.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (const QScreen *screen : QGuiApplication::screens()) {
            const qreal scale = screen->devicePixelRatio();
            const QRect native(screen->geometry().topLeft(), screen->geometry().size() * scale);
            if (native.contains(at)) {
                at = native.topLeft() + (at - native.topLeft()) / scale;
                break;
            }
        }
    }
    // The click was on an icon in a bar along the top or bottom edge, and an icon sits across the
    // middle of its bar: the bar reaches about twice as far from the edge as the click. A bar that
    // reserves nothing (sway's, seen through XWayland) is otherwise overlapped by the panel.
    constexpr int barReach = 64;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect all = screen->geometry();
        if (!all.contains(at)) {
            continue;
        }
        if (at.y() - all.top() <= barReach) {
            return QRect(QPoint(at.x(), all.top()), QPoint(at.x(), all.top() + 2 * (at.y() - all.top())));
        }
        if (all.bottom() - at.y() <= barReach) {
            return QRect(QPoint(at.x(), all.bottom() - 2 * (all.bottom() - at.y())),
                         QPoint(at.x(), all.bottom()));
        }
        break;
    }
    return QRect(at, QSize(1, 1));
}

void PelimorScene::show() {
    shown_ = true;
    followTray();
}

void PelimorScene::followTray() {
    if (shown_) {
        if (presence_->statusNotifierHost()) {
            xembedIcon_.reset();
            QSystemTrayIcon &icon = statusNotifierIcon();
            // Shown afresh: registered with the watcher that has the host now.
            icon.hide();
            icon.show();
        } else {
            // Qt's icon speaks to no XEmbed tray: it is hidden until a host comes.
            if (statusNotifierIcon_) {
                statusNotifierIcon_->hide();
            }
            if (const std::optional<XEmbedTrayId> tray = presence_->xembedTray()) {
                showInXEmbedTray(*tray);
            } else {
                xembedIcon_.reset();
            }
        }
    }
    // A tray that came or was replaced may sit anywhere: the icon's last click was in another.
    whereabouts_.forgetClick();
    whereabouts_.setTrayPresent(presence_->present());
}

void PelimorScene::updateIcon() {
    const MenuBarGlyph glyph = model_.heldGlyph().value_or(model_.menuBarGlyph());
    const MenuBarGlyphImage &image = MenuBarGlyphImage::of(glyph);
    const TrayInk ink = trayColors_.ink();
    picture_ = image.icon(ink.ink, ink.edge);
    // Each description already begins with the application's name.
    toolTip_ = image.accessibleDescription();
    if (statusNotifierIcon_) {
        statusNotifierIcon_->setIcon(picture_);
        statusNotifierIcon_->setToolTip(toolTip_);
    }
    if (xembedIcon_) {
        xembedIcon_->setIcon(picture_);
        xembedIcon_->setToolTip(toolTip_);
    }
}

} // namespace pelimor
