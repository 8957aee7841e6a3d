/*
 * Works out where the tray icon is, for aiming the menu bar hint at it. A click's position is
 * kept, read from the pointer under X or given by a caller, and dropped when the tray goes;
 * `trayChanged` fires only when presence actually flips. `aimAtTray` prefers the screen holding
 * the click, else the first panel strip found on the screens, primary first, else a pointer-less
 * aim at the first screen.
 */
#include "PelimorUI/shell/TrayWhereabouts.h"

#include "platform/dbus/StatusNotifierWatcher.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>

namespace pelimor {

namespace {

using Pointer = MenuBarHintView::Pointer;
using ScreenArea = MenuPanelHost::ScreenArea;

/// About a tray icon's width: the column of the panel a clicked icon stands in.
constexpr int iconColumn = 24;

Pointer pointerAt(Qt::Edge edge) {
    switch (edge) {
    case Qt::TopEdge:
        return Pointer::up;
    case Qt::BottomEdge:
        return Pointer::down;
    case Qt::LeftEdge:
        return Pointer::left;
    case Qt::RightEdge:
        return Pointer::right;
    }
    return Pointer::none;
}

/// The strip along `edge` that the desktop keeps for its panels; empty when it keeps none there.
QRect reservedStrip(const ScreenArea &screen, Qt::Edge edge) {
    // For example, a geometry of (0,0,1920×1080) with an available area of (0,28,1920×1052) gives
    // a top strip of (0,0,1920×28). The bottom strip has height 1079 − 1079 = 0, so it is empty.
    const QRect &all = screen.geometry;
    const QRect &free = screen.available;
    if (!free.isValid() || !all.contains(free)) {
        return {};
    }
    switch (edge) {
    case Qt::TopEdge:
        return QRect(all.left(), all.top(), all.width(), free.top() - all.top());
    case Qt::BottomEdge:
        return QRect(all.left(), free.bottom() + 1, all.width(), all.bottom() - free.bottom());
    case Qt::LeftEdge:
        return QRect(all.left(), all.top(), free.left() - all.left(), all.height());
    case Qt::RightEdge:
        return QRect(free.right() + 1, all.top(), all.right() - free.right(), all.height());
    }
    return {};
}

bool acrossTheScreen(Qt::Edge edge) {
    return edge == Qt::TopEdge || edge == Qt::BottomEdge;
}

} // namespace

TrayWhereabouts::TrayWhereabouts(std::shared_ptr<platform::StatusNotifierItems> items, QObject *parent)
    : QObject(parent),
      items_(items ? std::move(items) : std::make_shared<platform::SessionStatusNotifierItems>()) {}

TrayWhereabouts::~TrayWhereabouts() = default;

bool TrayWhereabouts::pointerPlaceKnown() {
    // Only an X server answers where the pointer is; not one that only sees a Wayland session's
    // pointer over X windows.
    return QGuiApplication::platformName() == QLatin1String("xcb") && MenuPanelHost::pointerKnownEverywhere();
}

// Where the pointer cannot be read, the earlier click is kept.
void TrayWhereabouts::activated() {
    if (pointerPlaceKnown()) {
        clicked(QCursor::pos());
    }
}

void TrayWhereabouts::clicked(QPoint at) {
    lastClick_ = at;
}

// The click is forgotten whenever no tray is reported, even if that state did not change.
void TrayWhereabouts::setTrayPresent(bool present) {
    if (!present) {
        forgetClick();
    }
    if (present == trayPresent_) {
        return;
    }
    trayPresent_ = present;
    emit trayChanged();
}

// A watcher that cannot tell whether it lists this process counts as not listing it.
bool TrayWhereabouts::taken() const {
    return lastClick_.has_value() || items_->listsThisProcess().value_or(false);
}

MenuBarHintView::Aim TrayWhereabouts::aimAtTray(std::optional<QPoint> click,
                                                const std::vector<ScreenArea> &screens,
                                                Qt::LayoutDirection direction) {
    // Without screens, a 1280×800 area is assumed.
    const MenuBarHintView::Aim nowhere{
        Pointer::none, screens.empty() ? QRect(0, 0, 1280, 800) : screens.front().geometry, QRect()};
    if (click) {
        const auto holding = std::find_if(screens.begin(), screens.end(), [&](const ScreenArea &screen) {
            return screen.geometry.contains(*click);
        });
        if (holding != screens.end()) {
            const Qt::Edge edge = MenuPanelHost::trayEdge(QRect(*click, QSize(1, 1)), *holding);
            const QRect strip = reservedStrip(*holding, edge);
            // A click at (1900,10) gives (1888,−2, 24×24); inside a top strip of height 28 it
            // widens to (1888,0, 24×28).
            QRect anchor(*click - QPoint(iconColumn / 2, iconColumn / 2), QSize(iconColumn, iconColumn));
            if (!strip.isEmpty() && strip.contains(*click)) {
                // The icon's column across the panel, so that the bubble clears the whole panel.
                anchor = acrossTheScreen(edge)
                             ? QRect(click->x() - iconColumn / 2, strip.top(), iconColumn, strip.height())
                             : QRect(strip.left(), click->y() - iconColumn / 2, strip.width(), iconColumn);
            }
            return {pointerAt(edge), holding->geometry, anchor};
        }
    }
    // Edges are tried top, bottom, left, right on each screen in order, and the first non-empty
    // strip wins.
    for (const ScreenArea &screen : screens) {
        for (const Qt::Edge edge : {Qt::TopEdge, Qt::BottomEdge, Qt::LeftEdge, Qt::RightEdge}) {
            const QRect strip = reservedStrip(screen, edge);
            if (strip.isEmpty()) {
                continue;
            }
            // Trays sit at a bar's last end and at the foot of a panel down a side.
            QRect anchor = strip;
            if (acrossTheScreen(edge)) {
                const int reach = std::min(trayReach, strip.width());
                anchor.setWidth(reach);
                // Right-to-left keeps the anchor at the strip's left end, where it starts.
                if (direction == Qt::LeftToRight) {
                    anchor.moveRight(strip.right());
                }
            } else {
                const int reach = std::min(trayReach, strip.height());
                anchor.setHeight(reach);
                anchor.moveBottom(strip.bottom());
            }
            return {pointerAt(edge), screen.geometry, anchor};
        }
    }
    return nowhere;
}

MenuBarHintView::Aim TrayWhereabouts::aimAtTray(std::optional<QPoint> click) {
    // The primary screen goes first, so its panels are tried before those of other screens.
    std::vector<ScreenArea> screens;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) {
        screens.push_back({primary->geometry(), primary->availableGeometry()});
    }
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary) {
            screens.push_back({screen->geometry(), screen->availableGeometry()});
        }
    }
    return aimAtTray(click, screens, QGuiApplication::layoutDirection());
}

} // namespace pelimor
