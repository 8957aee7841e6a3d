/*
 * Draws and drives the slim scroller column. The constructor wires a fade animation and a one-shot
 * linger timer. `visible()` decides from hover, drag, the last scroll time and the desktop's style
 * whether the column should show, and `refreshVisibility()` fades the opacity toward that answer.
 * `thumb()` turns scroll metrics into a thumb length and position, used by both painting and
 * dragging. A drag starts only from a left press on the thumb and hands new offsets back through
 * the `scrollTo` callback; the owner then passes fresh metrics and scroll stamps in through
 * `setMetrics` and `setLastScroll`.
 */
#include "PelimorUI/kit/SettingsScroller.h"

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/Motion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelimor {

SettingsScroller::SettingsScroller(ScrollMetrics metrics, double lastScroll,
                                   std::function<void(double)> scrollTo, QWidget *parent)
    : QWidget(parent), metrics_(metrics), lastScroll_(lastScroll), scrollTo_(std::move(scrollTo)),
      clock_(&SettingsScroller::steadyNow) {
    // The page scrolls with the wheel and the keyboard as well; the scroller itself is only a pointer
    // affordance.
    KitAccessibility::markDecorative(this);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedWidth(columnWidth);
    fade_.setDuration(Motion::scrollerMs);
    fade_.setEasingCurve(Motion::easeOut());
    // Each step of the fade sets the opacity that `paintEvent` draws with and asks for a repaint.
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        opacity_ = value.toReal();
        update();
    });
    linger_.setSingleShot(true);
    // When the linger timer fires, `visible()` finds the last scroll older than `lingerSeconds`,
    // and the scroller fades out on time rather than at some later redraw.
    connect(&linger_, &QTimer::timeout, this, &SettingsScroller::refreshVisibility);
    // The scroller starts at full or zero opacity without a fade, so one created mid-scroll shows
    // at once.
    shown_ = visible();
    opacity_ = shown_ ? 1 : 0;
}

double SettingsScroller::steadyNow() {
    using namespace std::chrono;
    // These are seconds since the steady clock's epoch; only differences between two readings mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SettingsScroller::setClock(Clock clock) {
    clock_ = std::move(clock);
    // A new clock changes how long ago the last scroll appears, so visibility is looked at again
    // at once.
    refreshVisibility();
}

void SettingsScroller::setMetrics(ScrollMetrics metrics) {
    // Equal metrics skip the repaint; metrics never affect `visible()`, so no refresh is needed
    // here.
    if (metrics_ == metrics) {
        return;
    }
    metrics_ = metrics;
    update();
}

void SettingsScroller::setLastScroll(double lastScroll) {
    lastScroll_ = lastScroll;
    refreshVisibility();
    // This is the time left in the linger. A scroll stamped 0.3 s ago leaves 0.9 s, so the timer
    // runs for roughly 901 ms, and the extra millisecond lets the clock pass the linger before
    // `visible()` is read. A stamp already older than the linger starts no timer.
    const double left = lingerSeconds - (clock_() - lastScroll_);
    if (left > 0) {
        linger_.start(static_cast<int>(std::ceil(left * 1000)) + 1);
    }
}

void SettingsScroller::setAlwaysShown(bool alwaysShown) {
    alwaysShown_ = alwaysShown;
    refreshVisibility();
}

bool SettingsScroller::visible() const {
    // Desktops whose scroll bars are not transient overlays keep them on screen all the time.
    const bool always =
        alwaysShown_.value_or(style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) == 0);
    // Otherwise the scroller shows while it is hovered, while a drag is under way, or for
    // `lingerSeconds` after the last scroll.
    return always || hovering_ || dragStart_.has_value() || clock_() - lastScroll_ < lingerSeconds;
}

void SettingsScroller::refreshVisibility() {
    const bool now = visible();
    // Only a change of answer restarts the fade, so repeated refreshes leave a running fade alone.
    if (now == shown_) {
        return;
    }
    shown_ = now;
    fade_.stop();
    const qreal target = now ? 1 : 0;
    // A hidden widget jumps straight to the target opacity, so it is already right when it is next
    // shown.
    if (!isVisible()) {
        opacity_ = target;
        update();
        return;
    }
    // Starting from the current opacity lets a fade reverse midway without a jump.
    fade_.setStartValue(opacity_);
    fade_.setEndValue(target);
    fade_.start();
}

SettingsScroller::Thumb SettingsScroller::thumb(const ScrollMetrics &metrics, qreal columnHeight) {
    // The thumb covers the visible share of the column but never less than `minimumThumb`. Travel
    // is at least 1, so dividing by it in a drag stays finite. A 400-high column with a quarter
    // visible gives a 100 thumb and 300 of travel; offset 150 of maxOffset 600 then puts the thumb
    // at 75.
    const qreal length = std::max<qreal>(metrics.visibleFraction * columnHeight, minimumThumb);
    const qreal travel = std::max<qreal>(columnHeight - length, 1);
    // With less than one point to scroll, the raw offset serves as the progress; NaN becomes 0,
    // and the result is clamped to 0..1.
    double progress = metrics.maxOffset >= 1 ? metrics.offset / metrics.maxOffset : metrics.offset;
    if (std::isnan(progress)) {
        progress = 0;
    }
    progress = std::clamp(progress, 0.0, 1.0);
    return {length, progress * travel, travel};
}

QRectF SettingsScroller::thumbRect() const {
    const Thumb t = thumb(metrics_, height());
    const bool wide = hovering_ || dragStart_.has_value();
    // The thumb widens from 7 to 8 while hovered or dragged, and stays centred in the 11-wide
    // column.
    const qreal w = wide ? 8 : 7;
    return {(columnWidth - w) / 2, t.position, w, t.length};
}

void SettingsScroller::paintEvent(QPaintEvent *) {
    // Fully faded out, the scroller draws nothing, not even the track.
    if (opacity_ <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    p.setPen(Qt::NoPen);
    // Black on the light ground; on the dark ground black would vanish, so the same shades in white.
    const int shade = colorSchemeOf(this) == ColorScheme::dark ? 255 : 0;
    const auto ink = [shade](double opacity) {
        return QColor(shade, shade, shade, static_cast<int>(std::lround(opacity * 255)));
    };
    // The track is a 4.5% tint over the whole column; the thumb is 36% ink, rising to 50% while
    // hovered or dragged.
    p.setBrush(ink(0.045));
    p.drawRoundedRect(QRectF(rect()), columnWidth / 2.0, columnWidth / 2.0);
    const bool strong = hovering_ || dragStart_.has_value();
    p.setBrush(ink(strong ? 0.5 : 0.36));
    const QRectF t = thumbRect();
    p.drawRoundedRect(t, t.width() / 2, t.width() / 2);
}

void SettingsScroller::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    refreshVisibility();
    update();
}

void SettingsScroller::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    refreshVisibility();
    update();
}

void SettingsScroller::mousePressEvent(QMouseEvent *event) {
    // Every press is accepted, but only a left press inside the thumb arms a drag, so a press on
    // the track beside it does nothing.
    pressedOnThumb_ = event->button() == Qt::LeftButton && thumbRect().contains(event->position());
    pressY_ = event->position().y();
    event->accept();
}

void SettingsScroller::mouseMoveEvent(QMouseEvent *event) {
    if (!pressedOnThumb_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // The offset at the first move is kept for the whole drag, so each move measures from the
    // press point instead of adding up small steps.
    const double start = dragStart_.value_or(metrics_.offset);
    if (!dragStart_) {
        dragStart_ = start;
        refreshVisibility();
    }
    const qreal translation = event->position().y() - pressY_;
    const Thumb t = thumb(metrics_, height());
    if (scrollTo_) {
        // Pointer movement maps to offset in proportion: with 300 of travel and a maxOffset of
        // 600, moving 30 points down asks for start + 60.
        scrollTo_(start + translation * metrics_.maxOffset / t.travel);
    }
    update();
}

void SettingsScroller::mouseReleaseEvent(QMouseEvent *event) {
    Q_UNUSED(event);
    // Releasing ends the drag, and the scroller may fade if nothing else keeps it shown.
    pressedOnThumb_ = false;
    if (dragStart_) {
        dragStart_.reset();
        refreshVisibility();
        update();
    }
}

} // namespace pelimor
