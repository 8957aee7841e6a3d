#include "PelimorUI/shell/XEmbedTrayIcon.h"

#include "PelimorApp/DescriptorWatch.h"
#include "platform/desktop/XEmbedDock.h"

#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace pelimor {

XEmbedTrayIcon::XEmbedTrayIcon(std::uint32_t tray)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus),
      tray_(tray) {
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    // Out of sight, should anything map it outside a tray.
    setGeometry(-startingSize * 4, -startingSize * 4, startingSize, startingSize);
    // The size a tray that asks the icon (a GTK socket reads the window's size hints) gives it;
    // without one it is given a pixel.
    setMinimumSize(startingSize, startingSize);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    dock_ = platform::XEmbedDock::connect();
    if (!dock_) {
        return;
    }
    // A tray that composes its icons takes one with an alpha channel. Any other shows the window as
    // it is: a transparent pixel would show black there, so the tray's own background is drawn under
    // the icon instead (and Qt draws nothing into the window).
    onBackground_ = !dock_->visualHasAlpha(tray_);
    if (onBackground_) {
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    const auto window = static_cast<std::uint32_t>(winId());
    if (onBackground_) {
        dock_->drawOnParentBackground(window, [this] { drawOnBackground(); });
    }
    watch_ = std::make_unique<DescriptorWatch>(dock_->fd(), [this] { return dock_->process(); });
    // Shown only once the tray has it: mapped before, it would be unmapped by the tray taking it
    // in, which a GTK socket (trayer's) takes for the icon hiding, and given a pixel's width.
    docked_ = dock_->dock(tray_, window, [this] {
        embedded_ = true;
        show();
    });
}

XEmbedTrayIcon::~XEmbedTrayIcon() = default;

void XEmbedTrayIcon::setIcon(const QIcon &icon) {
    icon_ = icon;
    if (onBackground_) {
        drawOnBackground();
    } else {
        update();
    }
}

QRect XEmbedTrayIcon::globalGeometry() const {
    if (!dock_ || !embedded_) {
        return {};
    }
    const std::optional<platform::ScreenRect> place = dock_->placeOf(static_cast<std::uint32_t>(winId()));
    if (!place) {
        return {};
    }
    // The server's pixels; Qt may scale its own coordinates on X11 (each screen's origin stays).
    QRect native(place->x, place->y, place->width, place->height);
    for (const QScreen *screen : QGuiApplication::screens()) {
        const qreal scale = screen->devicePixelRatio();
        const QRect area(screen->geometry().topLeft(), screen->geometry().size() * scale);
        if (area.contains(native.center())) {
            const QPoint topLeft = area.topLeft() + (native.topLeft() - area.topLeft()) / scale;
            return QRect(topLeft, native.size() / scale);
        }
    }
    return native;
}

void XEmbedTrayIcon::paintEvent(QPaintEvent *) {
    if (onBackground_) {
        drawOnBackground();
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    icon_.paint(&painter, rect());
}

QPaintEngine *XEmbedTrayIcon::paintEngine() const {
    // Drawn through the window system alone; Qt's buffer would cover the tray's background.
    return onBackground_ ? nullptr : QWidget::paintEngine();
}

void XEmbedTrayIcon::drawOnBackground() {
    // Nothing to draw on before the tray has the icon, and no reply to wait for meanwhile, which
    // would take the tray's word that it has it off the connection unseen.
    if (!dock_ || !embedded_) {
        return;
    }
    const auto window = static_cast<std::uint32_t>(winId());
    std::optional<platform::TrayPixels> picture = dock_->background(window);
    if (!picture) {
        return;
    }
    QImage image(reinterpret_cast<uchar *>(picture->pixels.data()), picture->width, picture->height,
                 picture->width * 4, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        icon_.paint(&painter, image.rect());
    }
    dock_->draw(window, *picture);
}

void XEmbedTrayIcon::mousePressEvent(QMouseEvent *event) {
    switch (event->button()) {
    case Qt::LeftButton:
        emit activated(QSystemTrayIcon::Trigger);
        break;
    case Qt::RightButton:
        if (menu_) {
            menu_->popup(event->globalPosition().toPoint());
        }
        emit activated(QSystemTrayIcon::Context);
        break;
    case Qt::MiddleButton:
        emit activated(QSystemTrayIcon::MiddleClick);
        break;
    default:
        break;
    }
}

void XEmbedTrayIcon::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        emit activated(QSystemTrayIcon::DoubleClick);
    }
}

} // namespace pelimor
