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

void AgentTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::tile.in(this));
    p.drawPath(ContinuousCorners::path(tile, cornerRadius));
    p.setPen(Theme::body.in(this));
    p.setFont(Fonts::system(11, QFont::Bold));
    p.drawText(tile, Qt::AlignCenter, Theme::initial(agent_));
}

} // namespace pelimor
