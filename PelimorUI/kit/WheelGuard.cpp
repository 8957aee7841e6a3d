#include "PelimorUI/kit/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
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

void WheelGuard::install() {
    static QPointer<WheelGuard> installed;
    if (installed != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    installed = new WheelGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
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
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) {
        return false;
    }
    QWidget *control = wheelControl(static_cast<QWidget *>(watched));
    if (control == nullptr || control->hasFocus()) {
        return false;
    }
    QAbstractScrollArea *page = scrollingPage(control);
    if (page == nullptr) {
        return false;
    }
    // The page scrolls by the same notches; where the pointer is does not matter to it.
    QCoreApplication::sendEvent(page->viewport(), event);
    event->accept();
    return true;
}

} // namespace pelimor
