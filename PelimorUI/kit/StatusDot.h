#pragma once
// An agent's state at a glance: a 7-wide dot in the state's colour and its label in that colour too.
// A label override changes the words only, never the colour.

#include "PelimorCore/AgentOverview.h"
#include "PelimorUI/kit/Color.h"

#include <QWidget>
#include <optional>

class QPainter;

namespace pelimor {

class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(AgentStatus status, std::optional<QString> labelOverride = std::nullopt,
                       QWidget *parent = nullptr);

    void setStatus(AgentStatus status, std::optional<QString> labelOverride = std::nullopt);
    AgentStatus status() const { return status_; }
    /// The words shown: the override when given, else the status's own label.
    QString text() const;

    /// The colour of each status; idle and not connected share one grey.
    static Color color(AgentStatus status);

    static constexpr qreal dotDiameter = 7;
    static constexpr qreal spacing = 5;
    /// 11 medium.
    static QFont labelFont();
    /// The room the dot and `text` take.
    static QSize sizeFor(const QString &text);
    /// The dot and `text` in `ink`, in `box` (the dot at its left, centred from top to bottom).
    static void draw(QPainter &p, const QRectF &box, const QString &text, const QColor &ink);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentStatus status_;
    std::optional<QString> labelOverride_;
};

} // namespace pelimor
