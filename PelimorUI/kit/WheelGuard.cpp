#include "PelimorUI/kit/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace pelimor {

namespace {

bool takesWheel(const QWidget *widget) {
    if (qobject_cast<const QScrollBar *>(widget) != nullptr) {
        return false; // a scroll bar's wheel is the page's scrolling itself
    }
    return qobject_cast<const QAbstractSlider *>(widget) != nullptr ||
           qobject_cast<const QComboBox *>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox *>(widget) != nullptr;
}

} // namespace

QPointer<WheelGuard> WheelGuard::installed_;

void WheelGuard::install() {
    if (installed_ != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    installed_ = new WheelGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed_);
}

bool WheelGuard::takesWheelNow(const QWidget *control) {
    return control != nullptr && control->hasFocus() &&
           (installed_ == nullptr || installed_->chosen_ == control);
}

WheelGuard::KeepFocus::KeepFocus(QWidget *moved) {
    QWidget *focused = QApplication::focusWidget();
    if (moved == nullptr || focused == nullptr || !moved->isAncestorOf(focused)) {
        return;
    }
    focused_ = focused;
    chosen_ = installed_ != nullptr && installed_->chosen_ != nullptr &&
              installed_->chosen_ == wheelControl(focused);
}

WheelGuard::KeepFocus::~KeepFocus() {
    if (focused_ == nullptr || focused_->hasFocus() || !focused_->isVisible()) {
        return;
    }
    focused_->setFocus(Qt::OtherFocusReason);
    if (chosen_ && installed_ != nullptr && focused_->hasFocus()) {
        installed_->chosen_ = wheelControl(focused_);
    }
}

void WheelGuard::noteFocus(QWidget *widget, QEvent *event) {
    if (event->type() != QEvent::Hide) {
        widget = wheelControl(widget);
        if (widget == nullptr) {
            if (event->type() == QEvent::FocusIn) {
                chosen_ = nullptr;
            }
            return;
        }
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            chosen_ = widget;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            // The focus coming back to a window that was only in the background: a control the
            // user chose stays chosen, any other one is not.
            if (chosen_ != widget) {
                chosen_ = nullptr;
            }
            break;
        default:
            chosen_ = nullptr;
            break;
        }
        break;
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (widget == chosen_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            chosen_ = nullptr;
        }
        break;
    }
    case QEvent::Hide:
        // Its window closed: the next opening starts with no control chosen.
        if (chosen_ != nullptr && (widget == chosen_ || widget->isAncestorOf(chosen_))) {
            chosen_ = nullptr;
        }
        break;
    default:
        break;
    }
}

QWidget *WheelGuard::wheelControl(QWidget *widget) {
    for (QWidget *w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        if (takesWheel(w)) {
            return w;
        }
        if (qobject_cast<QAbstractScrollArea *>(w) != nullptr) {
            return nullptr;
        }
    }
    return nullptr;
}

QAbstractScrollArea *WheelGuard::scrollingPage(QWidget *control) {
    for (QWidget *w = control != nullptr ? control->parentWidget() : nullptr; w != nullptr;
         w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            return area;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        // A pop-up menu takes focus from the wheel by default, which would let the first notch
        // that passes over it focus it and the next ones change it.
        auto *widget = static_cast<QWidget *>(watched);
        if (takesWheel(widget) && widget->focusPolicy() == Qt::WheelFocus) {
            widget->setFocusPolicy(Qt::StrongFocus);
        }
        return false;
    }
    if (!watched->isWidgetType()) {
        return false;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
        event->type() == QEvent::Hide) {
        noteFocus(static_cast<QWidget *>(watched), event);
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // A click on a control that already had the focus, handed to it by its window, chooses it
        // as much as a click that focuses it.
        if (QWidget *control = wheelControl(static_cast<QWidget *>(watched));
            control && control->hasFocus()) {
            chosen_ = control;
        }
        return false;
    }
    if (event->type() != QEvent::Wheel) {
        return false;
    }
    QWidget *control = wheelControl(static_cast<QWidget *>(watched));
    if (control == nullptr || takesWheelNow(control)) {
        return false;
    }
    // The page scrolls by the same notches; where the pointer is does not matter to it. With no
    // page around the control (the tray panel while its content fits) nothing moves.
    if (QAbstractScrollArea *page = scrollingPage(control)) {
        QCoreApplication::sendEvent(page->viewport(), event);
    }
    event->accept();
    return true;
}

} // namespace pelimor
