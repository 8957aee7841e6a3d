#pragma once
// A line or paragraph of the panel's text in a palette colour, resolved where it is drawn so that
// the text follows the light or dark scheme without being rebuilt. Wrapping text reports the height
// it needs for a width; one-line text is never wrapped.

#include "PelimorUI/kit/Color.h"

#include <QLabel>

namespace pelimor {

class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString &text, const QFont &font, Color color, bool wraps = false,
                QWidget *parent = nullptr);

    void setColor(Color color);
    Color color() const { return color_; }
    /// At most this many lines are shown (0: as many as the text needs).
    void setMaximumLines(int lines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int linesHeight(int lines) const;

    Color color_;
    int maximumLines_ = 0;
};

} // namespace pelimor
