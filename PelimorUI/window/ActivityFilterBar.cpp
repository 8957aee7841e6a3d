/*
 * Draws the filters as a segmented control on a rounded track, highlights the selected one, and
 * changes the choice on a left click or the arrow keys. segmentRect works each segment's place out
 * again from the font and the current width on every call, so painting and hit testing always
 * agree after a resize. setSelected only changes what is shown; the mouse and key handlers call it
 * first and then pass the new filter to the `choose` callback, so setting the selection from
 * outside never calls back.
 */
#include "PelimorUI/window/ActivityFilterBar.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace pelimor {

namespace {
constexpr int barHeight = 24;
constexpr qreal inset = 2;
constexpr qreal radius = 6;
/// The least room around a title within its segment.
constexpr qreal segmentPadding = 16;

QString titleOf(ActivityFilter filter) {
    return QString::fromUtf8(std::string(rawValue(filter)));
}
} // namespace

ActivityFilterBar::ActivityFilterBar(ActivityFilter selected, std::function<void(ActivityFilter)> choose,
                                     QWidget *parent)
    : QWidget(parent), selected_(selected), choose_(std::move(choose)) {
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Show"));
    setMaximumWidth(maximumBarWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Unchanged selection skips the repaint and the accessible description update.
void ActivityFilterBar::setSelected(ActivityFilter filter) {
    if (selected_ == filter) {
        return;
    }
    selected_ = filter;
    setAccessibleDescription(titleOf(filter));
    update();
}

QRectF ActivityFilterBar::segmentRect(ActivityFilter filter) const {
    // Each segment is its title and the same room around it, as a segmented control sizes to fit:
    // width to spare is shared out equally, so every title has the same gaps on either side.
    const QFontMetricsF metrics(Fonts::system(12, QFont::DemiBold));
    qreal natural = 0;
    for (const ActivityFilter f : allActivityFilters) {
        natural += metrics.horizontalAdvance(titleOf(f)) + segmentPadding;
    }
    // Spare width split evenly: a 400-wide bar whose titles and padding come to 300 gives each
    // segment (400 - 4 - 300) / 5 = 19.2 more. Below the natural width the share goes negative and
    // segments shrink.
    const qreal share = (width() - 2 * inset - natural) / static_cast<qreal>(allActivityFilters.size());
    qreal x = inset;
    for (const ActivityFilter f : allActivityFilters) {
        const qreal w = metrics.horizontalAdvance(titleOf(f)) + segmentPadding + share;
        if (f == filter) {
            return {x, inset, w, height() - 2 * inset};
        }
        x += w;
    }
    // Only for a filter not in allActivityFilters.
    return {};
}

QSize ActivityFilterBar::sizeHint() const {
    const QFontMetricsF metrics(Fonts::system(12, QFont::DemiBold));
    qreal total = 2 * inset;
    for (const ActivityFilter f : allActivityFilters) {
        // Six more per title than segmentPadding, so at the preferred width, unless capped by
        // maximumBarWidth, each segment's share works out to 6.
        total += metrics.horizontalAdvance(titleOf(f)) + 22;
    }
    return {std::min(static_cast<int>(std::ceil(total)), maximumBarWidth), barHeight};
}

QSize ActivityFilterBar::minimumSizeHint() const {
    // Never narrower than its titles need: a cut title would hide which filter it is.
    const QFontMetricsF metrics(Fonts::system(12, QFont::DemiBold));
    qreal total = 2 * inset;
    for (const ActivityFilter f : allActivityFilters) {
        total += metrics.horizontalAdvance(titleOf(f)) + segmentPadding;
    }
    // At least 240 even when the titles need less.
    return {std::max(240, static_cast<int>(std::ceil(total))), barHeight};
}

void ActivityFilterBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::segmentTrack.in(this));
    p.drawPath(ContinuousCorners::path(rect(), radius + inset));
    // The selected segment is drawn before the titles so its title lies on top.
    const QRectF chosen = segmentRect(selected_);
    p.setBrush(Theme::segmentSelected.in(this));
    p.setPen(QPen(Theme::cardBorder.in(this), 0.5));
    p.drawPath(ContinuousCorners::path(chosen, radius));
    for (const ActivityFilter f : allActivityFilters) {
        const bool on = f == selected_;
        p.setFont(Fonts::system(12, on ? QFont::DemiBold : QFont::Normal));
        p.setPen((on ? Theme::ink : Theme::segmentText).in(this));
        // Every segment is laid out by demi-bold metrics, the wider weight, so the regular titles
        // also fit their rects.
        p.drawText(segmentRect(f), Qt::AlignCenter, titleOf(f));
    }
    if (hasFocus()) {
        // The arrow keys move the choice: the kit's accent ring round the whole control.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::focusRing(this), 2));
        p.drawPath(ContinuousCorners::path(QRectF(rect()).adjusted(1, 1, -1, -1), radius + inset - 1));
    }
}

void ActivityFilterBar::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    for (const ActivityFilter f : allActivityFilters) {
        // A release in the inset border or between the segments matches no segment and changes
        // nothing; a press is not checked.
        if (segmentRect(f).contains(event->position())) {
            setSelected(f);
            if (choose_) {
                choose_(f);
            }
            return;
        }
    }
}

void ActivityFilterBar::keyPressEvent(QKeyEvent *event) {
    // Only Left and Right are handled; every other key, Tab included, goes on to QWidget.
    const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Relies on allActivityFilters listing the filters in enum order, so the next index is the
    // neighbouring segment; at either end the choice stops without wrapping.
    const int index = static_cast<int>(selected_) + step;
    if (index < 0 || index >= static_cast<int>(allActivityFilters.size())) {
        return;
    }
    setSelected(allActivityFilters[static_cast<std::size_t>(index)]);
    // The step is never zero here, so the selection has just changed and the callback always
    // reports a new filter.
    if (choose_) {
        choose_(selected_);
    }
}

} // namespace pelimor
