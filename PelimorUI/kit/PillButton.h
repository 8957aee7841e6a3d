#pragma once
// A capsule button: prominent (green fill, light semibold text) for the one action a view wants
// taken, plain (surface fill, thin outline, ink text) otherwise. The capsule is the clickable area;
// pressing draws the whole button at 75 % opacity instead of a bezel.

#include <QAbstractButton>

namespace pelimor {

struct PillButtonStyle {
    bool prominent = false;

    bool operator==(const PillButtonStyle &) const = default;
};

class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PillButton(const QString &text, PillButtonStyle style = {}, QWidget *parent = nullptr);

    const PillButtonStyle &pillStyle() const { return style_; }
    void setPillStyle(const PillButtonStyle &style);

    static constexpr qreal horizontalPadding = 13;
    static constexpr qreal verticalPadding = 6;
    static constexpr qreal pressedOpacity = 0.75;

    /// 12 semibold when prominent, 12 regular when plain.
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void draw(QPainter &p);

    PillButtonStyle style_;
};

} // namespace pelimor
