/*
 * Paints through the kept picture, passing the size and a key of the resolved fill and border as
 * hex ARGB, so drawSurface reruns only when these change.
 */
#include "PelimorUI/kit/CachedCard.h"

#include <QPainter>

namespace pelimor {

void CachedCard::paintEvent(QPaintEvent *) {
    const QColor fill = colors().fill.in(this);
    const QColor border = colors().border.in(this);
    QPainter p(this);
    picture_.paint(
        p, *this, size(), fill.name(QColor::HexArgb) + ' ' + border.name(QColor::HexArgb),
        [&](QPainter &on) { drawSurface(on); },
        ground_ ? std::optional<QColor>(ground_->in(this)) : std::nullopt);
}

} // namespace pelimor
