/*
 * Paints a card's filled rounded surface and its 1-wide outline, resolving both colours at paint
 * time for the widget's scheme, so a scheme switch needs no rebuild.
 */
#include "PelimorUI/kit/Card.h"

#include "PelimorUI/kit/ContinuousCorners.h"

#include <QPainter>

namespace pelimor {

// Defaults to the theme's surface fill and card border.
Card::Card(qreal radius, QWidget *parent)
    : Card(radius, NoteColors{Theme::surface, Theme::cardBorder}, parent) {}

Card::Card(qreal radius, NoteColors colors, QWidget *parent)
    : QWidget(parent), radius_(radius), colors_(colors) {}

void Card::setColors(NoteColors colors) {
    // Equal colours skip the repaint.
    if (colors_ == colors) {
        return;
    }
    colors_ = colors;
    update();
}

void Card::paintEvent(QPaintEvent *) {
    QPainter p(this);
    drawSurface(p);
}

void Card::drawSurface(QPainter &p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(colors_.fill.in(this));
    p.drawPath(ContinuousCorners::path(outer, radius_));
    // The outline's centre half a unit in, so the whole line lies inside the card.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colors_.border.in(this), 1));
    // The radius shrinks by the same half unit as the rectangle, so the outline's curve stays
    // parallel to the fill's edge.
    p.drawPath(ContinuousCorners::path(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5));
}

} // namespace pelimor
