#pragma once
// An agent's initials on a small rounded tile. Decorative: the agent's name stands beside it.

#include "PelimorCore/AgentKind.h"

#include <QPixmap>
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &p, const QColor &fill, const QColor &ink) const;

    AgentKind agent_;
    QPixmap picture_;
    QString key_;
};

} // namespace pelimor
