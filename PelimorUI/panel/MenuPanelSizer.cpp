/*
 * Watches the panel view and its top-level window through one event filter. The view's
 * parent-change and show events make it look for its window again, and the window's activation
 * events run the opened and closed actions. Heights passed to `update` become a new window
 * rectangle through `resized`, which is applied only when it differs from the current one.
 */
#include "PelimorUI/panel/MenuPanelSizer.h"

#include "PelimorUI/panel/MenuPanel.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace pelimor {

MenuPanelSizer::MenuPanelSizer(QWidget *view) : QObject(view), view_(view) {
    view_->installEventFilter(this);
    // Picks up a window the view already sits in when the sizer is created.
    followWindow();
}

void MenuPanelSizer::update(qreal height, std::function<void()> opened, std::function<void()> closed) {
    opened_ = std::move(opened);
    closed_ = std::move(closed);
    target_ = height;
    apply();
}

QRect MenuPanelSizer::resized(const QRect &geometry, qreal target, Qt::Edge kept, const QRect &area) {
    // Example: a height of 400 with a target of 400.4 keeps the geometry; a target of 401 changes
    // it.
    if (std::abs(geometry.height() - target) <= 0.5) {
        return geometry;
    }
    QRect next(geometry.topLeft(), QSize(geometry.width(), static_cast<int>(std::lround(target))));
    // With the bottom kept, a window 400 high with its bottom at 900, grown to 500, moves its top
    // from 501 to 401.
    if (kept == Qt::BottomEdge) {
        next.moveBottom(geometry.bottom());
    }
    if (area.isValid()) {
        if (next.bottom() > area.bottom()) {
            next.moveBottom(area.bottom());
        }
        // Checked after the bottom, so a window taller than the area keeps its top inside and runs
        // past the bottom.
        if (next.top() < area.top()) {
            next.moveTop(area.top());
        }
    }
    return next;
}

void MenuPanelSizer::apply() {
    // A zero, negative or NaN height is skipped, and a view that is its own window is never
    // resized.
    if (!(target_ > 0) || !window_ || window_ == view_) {
        return;
    }
    const QRect now = window_->geometry();
    const QScreen *screen = window_->screen();
    const QRect next = resized(now, target_, kept_, screen ? screen->availableGeometry() : QRect());
    if (next != now) {
        window_->setGeometry(next);
    }
}

void MenuPanelSizer::followWindow() {
    QWidget *current = view_->window();
    // A view that is its own top level counts as having no window.
    if (current == view_) {
        current = nullptr;
    }
    if (current == window_) {
        return;
    }
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = current;
    if (!window_) {
        return;
    }
    MenuPanel::window() = window_;
    window_->installEventFilter(this);
    if (window_->isActiveWindow()) {
        // A window that is already active reports opened at once, since no activate event will
        // follow for it.
        opened_();
    }
    apply();
}

bool MenuPanelSizer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        followWindow();
    } else if (watched == window_) {
        if (event->type() == QEvent::WindowActivate) {
            opened_();
        } else if (event->type() == QEvent::WindowDeactivate) {
            closed_();
        }
    }
    // Events always pass on; the filter only observes them.
    return QObject::eventFilter(watched, event);
}

} // namespace pelimor
