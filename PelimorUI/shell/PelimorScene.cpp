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
    whereabouts_.setIconGeometry([this] { return icon_ ? icon_->geometry() : QRect(); });
    whereabouts_.setTrayPresent(presence_->present());
    windows_.setTrayWhereabouts(&whereabouts_);
    connect(&model_, &AppModel::menuBarGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::heldGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::appearanceChanged, this, &PelimorScene::updateIcon);
    connect(presence_.get(), &TrayPresence::changed, this, &PelimorScene::followTray);
    TrayActivation::watch();
}

PelimorScene::~PelimorScene() {
    windows_.setTrayWhereabouts(nullptr);
}

QSystemTrayIcon &PelimorScene::icon() const {
    if (icon_) {
        return *icon_;
    }
    auto *self = const_cast<PelimorScene *>(this);
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setContextMenu(&windows_.trayMenu());
    connect(icon_.get(), &QSystemTrayIcon::activated, self, [self](QSystemTrayIcon::ActivationReason reason) {
        // Taken on every activation, so that a position passed with one is never used for another.
        const std::optional<QPoint> clicked = TrayActivation::take();
        if (reason == QSystemTrayIcon::Trigger) {
            self->whereabouts_.activated();
            self->windows_.togglePanel(trayAnchor(self->icon_->geometry(), clicked));
        }
    });
    self->updateIcon();
    return *icon_;
}

const QSystemTrayIcon &PelimorScene::trayIcon() const {
    return icon();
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
    if (presence_->present()) {
        icon().show();
    }
}

void PelimorScene::followTray() {
    const bool present = presence_->present();
    if (shown_ && present) {
        QSystemTrayIcon &tray = icon();
        // Shown afresh: docked into the new XEmbed tray, or registered with the new watcher.
        tray.hide();
        tray.show();
    }
    whereabouts_.setTrayPresent(present);
}

void PelimorScene::updateIcon() {
    const MenuBarGlyph glyph = model_.heldGlyph().value_or(model_.menuBarGlyph());
    const MenuBarGlyphImage &image = MenuBarGlyphImage::of(glyph);
    if (!icon_) {
        // Drawn when the icon is made.
        return;
    }
    const TrayInk ink = trayColors_.ink();
    icon_->setIcon(image.icon(ink.ink, ink.edge));
    // Each description already begins with the application's name.
    icon_->setToolTip(image.accessibleDescription());
}

} // namespace pelimor
