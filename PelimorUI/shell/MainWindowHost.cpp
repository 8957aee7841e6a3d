#include "PelimorUI/shell/MainWindowHost.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/WindowRequests.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/MainWindowView.h"
#include "platform/desktop/ScreenStruts.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace pelimor {

MainWindowHost::MainWindowHost(AppModel &model, WindowRequests *windows, QMenu &applicationMenu)
    : view_(new MainWindowView(model, windows, this)) {
    setObjectName(QStringLiteral("MainWindowHost"));
    setWindowTitle(QStringLiteral("Pelimor"));
    applicationMenu.setTitle(QStringLiteral("Pelimor"));
    menuBar()->addMenu(&applicationMenu);
    menuBar()->installEventFilter(this);
    applicationMenu.installEventFilter(this);
    setCentralWidget(view_);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        fitTo(screen->geometry(), screen->availableGeometry());
    } else {
        resize(contentWidth, contentHeight + menuHeight());
    }
}

int MainWindowHost::menuHeight() const {
    return menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
}

void MainWindowHost::fitTo(const QRect &screen, const QRect &available) {
    // The content area gets the first size; a menu bar drawn inside the window comes on top of it.
    const QSize menu(0, menuHeight());
    const QSize minimum = minimumOn(QSize(MainWindowView::minimumWidth, MainWindowView::minimumHeight) + menu,
                                    view_->minimumSizeHint() + menu, screen, available);
    // The smallest size is the window's, not the view's: a tiling window manager (sway beside a
    // terminal) gives the window less than it asks for, and the view then lays itself out in the
    // room given and scrolls, where a minimum of its own would lay it out past the window's edge.
    // Qt on native Wayland holds the window at its minimum whatever the compositor configures, so
    // there the minimum is only what the content cannot do without.
    setMinimumSize(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
                       ? view_->minimumSizeHint() + menu
                       : minimum);
    resize(firstSize(QSize(contentWidth, contentHeight) + menu, minimum, screen, available));
}

QSize MainWindowHost::roomOn(const QRect &screen, const QRect &available) {
    const int panel = available == screen ? unknownPanelRoom : 0;
    return (available.size() - QSize(decorationRoom, decorationRoom + panel)).expandedTo(QSize(0, 0));
}

QSize MainWindowHost::firstSize(const QSize &preferred, const QSize &minimum, const QRect &screen,
                                const QRect &available) {
    return preferred.boundedTo(roomOn(screen, available)).expandedTo(minimum);
}

QSize MainWindowHost::minimumOn(const QSize &minimum, const QSize &least, const QRect &screen,
                                const QRect &available) {
    return minimum.boundedTo(roomOn(screen, available)).expandedTo(least);
}

QRect MainWindowHost::placedInside(const QRect &content, const QMargins &decoration, const QSize &minimum,
                                   const QRect &available) {
    const QSize extra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
    // Never larger than it is: a window the window manager made smaller than its minimum (a tile)
    // keeps the size it was given.
    const QSize size =
        content.size().boundedTo(available.size() - extra).expandedTo(minimum.boundedTo(content.size()));
    // The window's outer edge is moved the least that brings it inside; one larger than the room
    // keeps its top left corner (the title bar) in view.
    const auto place = [](int at, int extent, int start, int room) {
        return std::max(start, std::min(at, start + room - extent));
    };
    const int left = place(content.x() - decoration.left(), size.width() + extra.width(), available.x(),
                           available.width());
    const int top = place(content.y() - decoration.top(), size.height() + extra.height(), available.y(),
                          available.height());
    return {QPoint(left + decoration.left(), top + decoration.top()), size};
}

QRect MainWindowHost::freeAreaOf(const QRect &screen, const QRect &available,
                                 const std::vector<QRect> &reserved) {
    QRect area = screen & available;
    for (const QRect &strip : reserved) {
        if (!strip.intersects(area)) {
            continue;
        }
        // The strip is taken off from the edge it lies against: the cut that keeps the most of the
        // area (a dock down the left edge touches the top and the foot as well).
        const long width = area.width(), height = area.height();
        const long keptBelow = std::max(0, area.bottom() - strip.bottom()) * width;
        const long keptAbove = std::max(0, strip.top() - area.top()) * width;
        const long keptRight = std::max(0, area.right() - strip.right()) * height;
        const long keptLeft = std::max(0, strip.left() - area.left()) * height;
        const long most = std::max({keptBelow, keptAbove, keptRight, keptLeft});
        if (most == keptBelow) {
            area.setTop(strip.bottom() + 1);
        } else if (most == keptAbove) {
            area.setBottom(strip.top() - 1);
        } else if (most == keptRight) {
            area.setLeft(strip.right() + 1);
        } else {
            area.setRight(strip.left() - 1);
        }
    }
    return area;
}

QRect MainWindowHost::freeArea() const {
    const QScreen *on = screen();
    if (on == nullptr) {
        on = QGuiApplication::primaryScreen();
    }
    if (on == nullptr) {
        return {};
    }
    // The struts are in the X screen's pixels; Qt's geometry in its own, fewer where it scales.
    const qreal ratio = on->devicePixelRatio();
    std::vector<QRect> reserved;
    for (const QRect &strip : reserved_) {
        reserved.push_back(
            QRectF(strip.x() / ratio, strip.y() / ratio, strip.width() / ratio, strip.height() / ratio)
                .toAlignedRect());
    }
    return freeAreaOf(on->geometry(), on->availableGeometry(), reserved);
}

void MainWindowHost::keepInsideFreeArea() {
    // A window drawn off screen (a render) is on no screen.
    if (isMaximized() || isFullScreen() || isMinimized() || testAttribute(Qt::WA_DontShowOnScreen)) {
        return;
    }
    const QRect available = freeArea();
    if (available.isEmpty()) {
        return;
    }
    const QRect content = geometry();
    const QRect frame = frameGeometry();
    const QMargins decoration(content.left() - frame.left(), content.top() - frame.top(),
                              frame.right() - content.right(), frame.bottom() - content.bottom());
    const QRect placed = placedInside(content, decoration, minimumSize(), available);
    if (placed != content) {
        setGeometry(placed);
    }
}

void MainWindowHost::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    reserved_.clear();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !testAttribute(Qt::WA_DontShowOnScreen)) {
        for (const platform::ScreenRect &strip :
             platform::reservedStrips().value_or(std::vector<platform::ScreenRect>{})) {
            reserved_.emplace_back(strip.x, strip.y, strip.width, strip.height);
        }
    }
    placing_ = true;
    QTimer::singleShot(0, this, [this] { keepInsideFreeArea(); });
    // By then the window manager has framed and placed the window; later moves are the person's.
    QTimer::singleShot(1000, this, [this] { placing_ = false; });
}

bool MainWindowHost::event(QEvent *event) {
    const bool handled = QMainWindow::event(event);
    if (placing_ && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowActivate)) {
        keepInsideFreeArea();
    }
    return handled;
}

void MainWindowHost::restyle(QWidget *strip) {
    const int scheme = static_cast<int>(colorSchemeOf(view_));
    const QVariant applied = strip->property(FormStyle::paletteSchemeProperty);
    if (!applied.isValid() || applied.toInt() != scheme) {
        strip->setProperty(FormStyle::paletteSchemeProperty, scheme);
        FormStyle::applyPalette(strip, static_cast<ColorScheme>(scheme));
    }
}

bool MainWindowHost::eventFilter(QObject *watched, QEvent *event) {
    if ((event->type() == QEvent::Paint || event->type() == QEvent::Show) && watched->isWidgetType()) {
        restyle(static_cast<QWidget *>(watched));
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindowHost::paintEvent(QPaintEvent *event) {
    // A change of appearance repaints the window, not always the strip inside it.
    restyle(menuBar());
    QMainWindow::paintEvent(event);
}

void MainWindowHost::hideEvent(QHideEvent *event) {
    QMainWindow::hideEvent(event);
    emit hidden();
}

void MainWindowHost::closeEvent(QCloseEvent *event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        emit closed();
    }
}

} // namespace pelimor
