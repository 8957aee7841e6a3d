/*
 * Lays a decorative overlay over a card that takes no clicks. The constructor sizes it to the card
 * and raises it. The event filter keeps the overlay the card's size and puts it back on top
 * whenever the card gains a child or re-lays itself out. paintEvent covers only what lies outside
 * the rounded shape, then strokes the border on it.
 */
#include "PelimorUI/window/CardCorners.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/KitAccessibility.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace pelimor {

CardCorners::CardCorners(Card *card, Color background) : QWidget(card), card_(card), background_(background) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::markDecorative(this);
    card->installEventFilter(this);
    setGeometry(card->rect());
    raise();
}

bool CardCorners::eventFilter(QObject *watched, QEvent *event) {
    if (watched == card_) {
        if (event->type() == QEvent::Resize) {
            setGeometry(card_->rect());
        } else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest) {
            // Stay over whatever the card holds.
            raise();
        }
    }
    // The filter never swallows an event, so the card still gets its own resizes and child events.
    return QWidget::eventFilter(watched, event);
}

void CardCorners::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = rect();
    QPainterPath outside;
    outside.addRect(outer);
    // Taking the rounded shape away from the full rectangle leaves just the four corner wedges, so
    // the card's content stays visible everywhere else.
    outside = outside.subtracted(ContinuousCorners::path(outer, card_->radius()));
    p.fillPath(outside, background_.in(this));
    p.setPen(QPen(card_->colors().border.in(this), 1));
    p.setBrush(Qt::NoBrush);
    // A 1-pixel pen centred on the edge would lose half its width outside the widget. Insetting by
    // half a pixel and shrinking the radius by the same amount keeps the stroke whole and the
    // curve parallel to the fill, e.g. a radius of 10 gives a stroke radius of 9.5.
    p.drawPath(ContinuousCorners::path(outer.adjusted(0.5, 0.5, -0.5, -0.5), card_->radius() - 0.5));
}

} // namespace pelimor
