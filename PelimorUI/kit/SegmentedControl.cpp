/*
 * Segments are checkable buttons whose nextCheckState is empty, so a click emits clicked but never
 * toggles. The owner selects through setSelected. Sizes are measured in the semibold selected
 * font, so selecting a segment never changes its width. A segment shows either text or a system
 * symbol, a square of fontSize_. SegmentTrack paints the rounded backing and lays segments out in
 * its row with 2 of margin and spacing.
 */
#include "PelimorUI/kit/SegmentedControl.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pelimor {

Segment::Segment(const QString &text, qreal fontSize, int horizontalPadding, int verticalPadding,
                 QWidget *parent)
    : QAbstractButton(parent), fontSize_(fontSize), horizontal_(horizontalPadding),
      vertical_(verticalPadding) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    KitAccessibility::setRole(this, QAccessible::Button);
}

Segment *Segment::symbol(const QString &name, qreal size, int verticalPadding, QWidget *parent) {
    // A symbol segment has empty text and no horizontal padding. Its width is `size` plus nothing,
    // and its vertical padding is as given.
    auto *segment = new Segment(QString(), size, 0, verticalPadding, parent);
    segment->symbol_ = name;
    return segment;
}

void Segment::setSelected(bool selected) {
    // setChecked runs only on a real change. The explicit update repaints the new fill and weight.
    if (isChecked() != selected) {
        setChecked(selected);
        update();
    }
}

QSize Segment::sizeHint() const {
    const QFontMetricsF metrics(labelFont(true));
    // Measured semibold even when unselected, so the segment keeps one width either way.
    const qreal width = symbol_.isEmpty() ? metrics.horizontalAdvance(text()) : fontSize_;
    // The height of the presets' 12-size text, so that "∞" and the symbol do not make the row taller.
    const qreal height = QFontMetricsF(Fonts::system(std::min<qreal>(fontSize_, 12))).height();
    return QSizeF(std::ceil(width) + 2 * horizontal_, std::ceil(height) + 2 * vertical_).toSize();
}

QSize Segment::minimumSizeHint() const {
    return {neededWidth(), sizeHint().height()};
}

int Segment::neededWidth() const {
    // A symbol's width is its size; text is measured in the semibold font.
    const qreal label =
        symbol_.isEmpty() ? QFontMetricsF(labelFont(true)).horizontalAdvance(text()) : fontSize_;
    // Padding is at least 2 a side. Example: a label 30.4 wide with padding 0 gives 31 + 2×2 = 35.
    return static_cast<int>(std::ceil(label)) + 2 * std::max(horizontal_, 2);
}

void Segment::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Disabled segments are dimmed further than pills, to 0.35.
        p.setOpacity(0.35);
    }
    const bool selected = isChecked();
    if (selected) {
        // Radius 6, 2 inside a track of radius 8, keeps the selected fill's corners an even
        // distance from the track's.
        const QPainterPath shape = ContinuousCorners::path(rect(), 6);
        // The selected segment's shadow is the same on every opening.
        shadow_.draw(p, *this, shape, QColor(0, 0, 0, 31), 1, QPointF(0, 1));
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::segmentSelected.in(this));
        p.drawPath(shape);
    }
    const QColor ink = (selected ? Theme::ink : Theme::segmentText).in(this);
    if (!symbol_.isEmpty()) {
        QRectF box(0, 0, fontSize_, fontSize_);
        box.moveCenter(QRectF(rect()).center());
        SystemSymbol::paint(p, symbol_, box, ink, selected ? QFont::DemiBold : QFont::Normal);
    } else {
        p.setPen(ink);
        p.setFont(labelFont(selected));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        // The focus ring is drawn at full strength even on a dimmed segment.
        p.setOpacity(1);
        Theme::paintFocusRing(p, this, QRectF(rect()), 6);
    }
}

QFont Segment::labelFont(bool selected) const {
    return Fonts::system(fontSize_, selected ? QFont::DemiBold : QFont::Normal);
}

SegmentTrack::SegmentTrack(QWidget *parent) : QWidget(parent) {
    layout_ = new QHBoxLayout(this);
    // Margins and spacing of 2 give the gaps between segments and the track's edge.
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(2);
}

void SegmentTrack::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::segmentTrack.in(this));
    p.drawPath(ContinuousCorners::path(rect(), 8));
}

} // namespace pelimor
