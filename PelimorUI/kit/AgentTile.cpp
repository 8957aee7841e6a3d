#include "PelimorUI/kit/AgentTile.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/Theme.h"

#include <QPainter>

namespace pelimor {

AgentTile::AgentTile(AgentKind agent, QWidget *parent) : QWidget(parent), agent_(agent) {
    KitAccessibility::markDecorative(this);
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
}

void AgentTile::setAgent(AgentKind agent) {
    if (agent_ == agent) {
        return;
    }
    agent_ = agent;
    update();
}

void AgentTile::draw(QPainter &p, const QColor &fill, const QColor &ink) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(ContinuousCorners::path(tile, cornerRadius));
    p.setPen(ink);
    p.setFont(Fonts::system(11, QFont::Bold));
    p.drawText(tile, Qt::AlignCenter, Theme::initial(agent_));
}

void AgentTile::paintEvent(QPaintEvent *) {
    const QColor fill = Theme::tile.in(this);
    const QColor ink = Theme::body.in(this);
    QPainter p(this);
    if (window()->testAttribute(Qt::WA_DontShowOnScreen)) {
        // A picture at any scale: drawn directly, sharp at that scale.
        draw(p, fill, ink);
        return;
    }
    // The panel repaints every tile each time it opens; the rounded shape and the initials are drawn
    // once per scale, agent and colours.
    const qreal scale = devicePixelRatioF();
    const QString key =
        QStringLiteral("%1 %2 %3 %4").arg(scale).arg(static_cast<int>(agent_)).arg(fill.name(), ink.name());
    if (key != key_ || picture_.isNull()) {
        key_ = key;
        picture_ = QPixmap((QSizeF(side, side) * scale).toSize());
        picture_.setDevicePixelRatio(scale);
        picture_.fill(Qt::transparent);
        QPainter onPicture(&picture_);
        draw(onPicture, fill, ink);
    }
    p.drawPixmap(0, 0, picture_);
}

} // namespace pelimor
