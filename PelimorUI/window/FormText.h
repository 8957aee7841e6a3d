#pragma once
// A piece of text in the settings forms, drawn in a palette colour so that it follows the light or
// dark scheme in force where it is drawn. Wrapping text grows as high as its width needs (explanations
// and errors are never cut); one-line text keeps its natural width. A disabled text is greyed like
// the control beside it.

#include "PelimorUI/kit/Color.h"

#include <QFont>
#include <QWidget>

namespace pelimor {

class FormText : public QWidget {
    Q_OBJECT
public:
    FormText(const QString &text, const QFont &font, Color color, bool wraps = true,
             QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    void setColor(Color color);
    Color color() const { return color_; }
    /// Left by default; the keys of a shortcut row sit at the trailing edge.
    void setAlignment(Qt::Alignment alignment);
    /// Digits of equal width, for a one-line number that changes.
    void setTabular(bool tabular);

    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    Color color_;
    bool wraps_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool tabular_ = false;
};

} // namespace pelimor
