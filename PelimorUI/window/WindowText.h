#pragma once
// A line or a paragraph of the main window's text in one font and one palette colour, resolved where
// it is drawn so that it follows the scheme in force. A wrapping text grows as high as its width
// needs; a single line is cut with an ellipsis when it is too long; tabular text sets its digits in
// equal cells so that ticking figures keep their width.

#include "PelimorUI/kit/Color.h"

#include <QFont>
#include <QWidget>

namespace pelimor {

class WindowText : public QWidget {
    Q_OBJECT
public:
    enum class Shape { line, wrapping, tabular };

    WindowText(const QString &text, const QFont &font, Color color, Shape shape = Shape::line,
               QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    void setColor(Color color);
    Color color() const { return color_; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QFont font_;
    Color color_;
    Shape shape_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace pelimor
