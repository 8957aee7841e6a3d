#pragma once
// A bare button: the caller's text (in its font and colour) or a symbol, with no bezel. The label
// keeps its own size and place in a layout while the clickable area reaches 6 further on every
// side; pressing draws it at 60 % opacity.
//
// The widget itself is the enlarged area. Add it to a layout through `layoutItem()` so the layout
// places the label, not the enlarged area; its parent must be the layout's widget.

#include "PelimorUI/kit/Color.h"

#include <QAbstractButton>

class QLayoutItem;

namespace pelimor {

class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    TextButton(const QString &text, const QFont &font, Color color, QWidget *parent = nullptr);

    /// A symbol-only button at `size`; `accessibleName` is what assistive technologies read.
    static TextButton *symbol(const QString &symbolName, qreal size, QFont::Weight weight, Color color,
                              const QString &accessibleName, QWidget *parent = nullptr);

    static constexpr int hitOutset = 6;
    static constexpr qreal pressedOpacity = 0.6;

    void setColor(Color color);
    Color color() const { return color_; }

    /// A layout item that sizes and places this button by its label alone.
    QLayoutItem *layoutItem();

    /// The label's size, without the enlarged area.
    QSize labelSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &p, const QColor &ink);

    Color color_;
    QString symbolName_;
    qreal symbolSize_ = 0;
    QFont::Weight symbolWeight_ = QFont::Normal;
};

} // namespace pelimor
