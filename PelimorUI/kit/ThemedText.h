#pragma once
// A text in one font and one palette colour, resolved where it is drawn so that it follows the light
// or dark scheme in force. It either wraps onto as many lines as its width needs (never cut, unless
// it is given a maximum of lines), keeps to one line that ends in "…" where a layout gives it less
// than its natural width, or keeps to one line whose digits take equal widths, so that a ticking
// figure never changes its width. A disabled text is greyed like the control beside it.
//
// Its lines are as tall as the painter makes them in a box, as a plain label's are, unless the text
// is set to the font's whole-pixel line spacing: the panel's header, cards and rows are laid out on
// that, and at some sizes it is a pixel shorter (a 15-px line may take 20 rather than 21).

#include "PelimorUI/kit/Color.h"

#include <QLabel>
#include <QStringList>

class QTextLayout;

namespace pelimor {

class ThemedText : public QLabel {
    Q_OBJECT
public:
    enum class Shape { wrap, line, tabular };
    /// How tall a line is. `painter`: the glyphs' ascent and descent, rounded up once for the whole
    /// text, each line starting on a whole pixel. `font`: the font's line height and spacing, each
    /// rounded to a whole pixel; a wrapped text is that many spacings less one leading.
    enum class LineBox { painter, font };

    /// Plain text; `Qt::RichText` may be set afterwards for a wrapping text with a bold part.
    ThemedText(const QString &text, const QFont &font, Color color, Shape shape = Shape::wrap,
               QWidget *parent = nullptr);

    Shape shape() const { return shape_; }
    void setLineBox(LineBox box);
    LineBox lineBox() const { return lineBox_; }
    void setColor(Color color);
    Color color() const { return color_; }

    /// A wrapping text shows at most this many lines (0: as many as it needs).
    void setMaximumLines(int lines);
    /// A wrapping text made of whole parts joined by `separator`: where the parts need more than the
    /// maximum lines at a width, the last parts are left out whole, never leaving a separator at the
    /// end. The text is all of them.
    void setParts(const QStringList &parts, const QString &separator);
    /// The text shown in a box `width` wide: the text, or as many leading parts as fit.
    QString shownText(int width) const;
    /// Whether the text as drawn now loses anything: a line cut short, or lines past the maximum or
    /// below the bottom (whole parts left out do not count: they are meant to go).
    bool losesText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    /// The width of the text on one line, as it is drawn.
    qreal naturalWidth() const;
    /// The height of one line on its own.
    int lineHeight() const;
    /// The lines `text` takes at `width`, and the height of the first `maximum` of them.
    struct Lines {
        int count = 0;
        int height = 0;
    };
    Lines linesAt(const QString &text, int width, int maximum) const;
    /// Breaks `layout` into lines of `width`, each placed where it is drawn.
    Lines layOut(QTextLayout &layout, int width, int maximum) const;

    Color color_;
    Shape shape_;
    LineBox lineBox_ = LineBox::painter;
    int maximumLines_ = 0;
    QStringList parts_;
    QString separator_;
};

} // namespace pelimor
