/*
 * Draws text in one of three shapes: a wrapping paragraph, a single line elided at the right, or
 * tabular figures measured and drawn through Fonts. The shape chooses the size policy at
 * construction. It also drives sizeHint, minimumSizeHint, heightForWidth and paintEvent, so layout
 * and painting use the same measure. setText updates geometry as well as repainting, because the
 * size hint follows the text. Colour and alignment changes only repaint.
 */
#include "PelimorUI/window/WindowText.h"

#include "PelimorUI/kit/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelimor {

namespace {
// The same flags are used for measuring and for painting, so a paragraph's measured height matches
// what is drawn.
constexpr int wrapFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
}

WindowText::WindowText(const QString &text, const QFont &font, Color color, Shape shape, QWidget *parent)
    : QWidget(parent), text_(text), font_(font), color_(color), shape_(shape) {
    setAccessibleName(text);
    if (shape_ == Shape::wrapping) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        // A line may shrink sideways, down to its ellipsis; tabular text stays fixed at its
        // measured width.
        setSizePolicy(shape_ == Shape::line ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                      QSizePolicy::Fixed);
    }
}

void WindowText::setText(const QString &text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void WindowText::setColor(Color color) {
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

void WindowText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSize WindowText::sizeHint() const {
    const QFontMetricsF metrics(font_);
    const qreal width =
        shape_ == Shape::tabular ? Fonts::tabularWidth(font_, text_) : metrics.horizontalAdvance(text_);
    if (shape_ == Shape::wrapping) {
        // A paragraph asks for a comfortable measure and takes whatever height its width needs.
        const int w = static_cast<int>(std::ceil(std::min<qreal>(width, 480)));
        return {w, heightForWidth(w)};
    }
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height()))};
}

QSize WindowText::minimumSizeHint() const {
    const QFontMetricsF metrics(font_);
    if (shape_ == Shape::line) {
        // A line may be cut down to its ellipsis.
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))),
                static_cast<int>(std::ceil(metrics.height()))};
    }
    if (shape_ == Shape::wrapping) {
        // A minimum width of 0 lets the layout narrow a paragraph freely; the height floor is one
        // line.
        return {0, static_cast<int>(std::ceil(metrics.height()))};
    }
    // Tabular text cannot shrink below its full measured size.
    return sizeHint();
}

bool WindowText::hasHeightForWidth() const {
    return shape_ == Shape::wrapping;
}

int WindowText::heightForWidth(int width) const {
    if (shape_ != Shape::wrapping) {
        return sizeHint().height();
    }
    const QFontMetricsF metrics(font_);
    // A width of at least 1 keeps the rect from being zero wide, and the very tall height leaves
    // room for every wrapped line. The result is never less than one line height, so empty text
    // still reserves a line.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(width, 1), 100000), wrapFlags, text_);
    return static_cast<int>(std::ceil(std::max(bounds.height(), metrics.height())));
}

void WindowText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    p.setPen(color_.in(this));
    switch (shape_) {
    case Shape::wrapping:
        p.drawText(rect(), wrapFlags, text_);
        break;
    case Shape::tabular: {
        const QFontMetricsF metrics(font_);
        const qreal textWidth = Fonts::tabularWidth(font_, text_);
        qreal x = 0;
        // drawTabular takes a point rather than a rect, so alignment is applied by hand here; left
        // is the default.
        if (alignment_ & Qt::AlignRight) {
            x = width() - textWidth;
        } else if (alignment_ & Qt::AlignHCenter) {
            x = (width() - textWidth) / 2;
        }
        // Centres one line's height vertically and places the baseline by the font's ascent.
        const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        Fonts::drawTabular(p, QPointF(x, baseline), text_);
        break;
    }
    case Shape::line: {
        const QFontMetricsF metrics(font_);
        // Elides to the widget's current width, so the drawn text may be shorter than text_, while
        // the accessible name keeps the whole text.
        p.drawText(rect(), static_cast<int>(alignment_), metrics.elidedText(text_, Qt::ElideRight, width()));
        break;
    }
    }
}

} // namespace pelimor
