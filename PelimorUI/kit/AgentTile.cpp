/*
 * Draws an agent's tile: a fixed 26-unit square with continuous rounded corners and the text
 * Theme::initial gives for the agent, centred in bold. The static draw takes its position and
 * colours as arguments, so any painter can stamp the same tile, and the widget's own paint only
 * resolves the theme colours for its scheme and calls it.
 */
#include "PelimorUI/kit/AgentTile.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/Theme.h"

#include <QPainter>

namespace pelimor {

AgentTile::AgentTile(AgentKind agent, QWidget *parent) : QWidget(parent), agent_(agent) {
    KitAccessibility::markDecorative(this);
    // A fixed size keeps layouts from stretching the tile; side is a qreal, so it is cast to whole
    // pixels.
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
}

void AgentTile::setAgent(AgentKind agent) {
    // An unchanged agent skips the repaint.
    if (agent_ == agent) {
        return;
    }
    agent_ = agent;
    update();
}

void AgentTile::draw(QPainter &p, QPointF at, AgentKind agent, const QColor &fill, const QColor &ink) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(at, QSizeF(side, side));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(ContinuousCorners::path(tile, cornerRadius));
    p.setPen(ink);
    p.setFont(Fonts::system(11, QFont::Bold));
    p.drawText(tile, Qt::AlignCenter, Theme::initial(agent));
}

void AgentTile::paintEvent(QPaintEvent *) {
    const QColor fill = Theme::tile.in(this);
    const QColor ink = Theme::body.in(this);
    QPainter p(this);
    draw(p, QPointF(0, 0), agent_, fill, ink);
}

} // namespace pelimor
