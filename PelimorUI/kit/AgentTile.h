#pragma once
// An agent's initials on a small rounded tile. Decorative: the agent's name stands beside it.

#include "PelimorCore/AgentKind.h"

#include <QWidget>

class QPainter;

namespace pelimor {

class AgentTile : public QWidget {
    Q_OBJECT
public:
    explicit AgentTile(AgentKind agent, QWidget *parent = nullptr);

    AgentKind agent() const { return agent_; }
    void setAgent(AgentKind agent);

    static constexpr qreal side = 26;
    static constexpr qreal cornerRadius = 7;

    /// `agent`'s tile in `fill` with its initials in `ink`, its top left at `at`.
    static void draw(QPainter &p, QPointF at, AgentKind agent, const QColor &fill, const QColor &ink);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentKind agent_;
};

} // namespace pelimor
