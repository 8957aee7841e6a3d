#pragma once
// A line or paragraph of the panel's text in a palette colour, resolved where it is drawn so that
// the text follows the light or dark scheme without being rebuilt. Wrapping text reports the height
// it needs for a width; one-line text is never wrapped.

#include "PelimorUI/kit/Color.h"

#ifndef Q_MOC_RUN
#include <memory>
#endif

#include <QLabel>
#include <QStringList>
#include <QTextLayout>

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
    /// Wrapping text made of whole parts joined by `separator`: where the parts need more than the
    /// maximum lines at a width, the last parts are left out whole, never leaving a separator at the
    /// end. The label's text is all of them.
    void setParts(const QStringList &parts, const QString &separator);
    /// The text shown in a box `width` wide: the text, or as many leading parts as fit.
    QString shownText(int width) const;
    /// Whether the text as drawn now loses anything: a line ended early with an ellipsis, or lines
    /// past the maximum (whole parts left out do not count: they are meant to go).
    bool losesText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw(QPainter &p, const QColor &ink) const;
    int linesHeight(int lines) const;
    /// The text laid out in lines of `width`, kept until the text, font or width changes: layouts
    /// ask for the height many times per pass and each paint needs the same lines again.
    const QTextLayout &laidOut(int width) const;

    /// How many lines `text` takes at `width`.
    int lineCount(const QString &text, int width) const;

    Color color_;
    int maximumLines_ = 0;
    QStringList parts_;
    QString separator_;
    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        QString text;
        QFont font;
        int width = -1;
        int lines = 0;
    };
    /// Measuring and drawing may ask for two widths in turn; both stay laid out.
    mutable Laid laid_[2];
    mutable int nextLaid_ = 0;
};

} // namespace pelimor
