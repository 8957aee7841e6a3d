#include "PelimorUI/kit/ThemedText.h"

#include "PelimorUI/kit/Fonts.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

/// Half a pixel either way is rounding, not a cut.
constexpr int slack = 1;

} // namespace

ThemedText::ThemedText(const QString &text, const QFont &font, Color color, Shape shape, QWidget *parent)
    : QLabel(parent), color_(color), shape_(shape) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    // Inside a button a label would take the button's text role; it draws in its own colour always.
    setForegroundRole(QPalette::WindowText);
    if (shape_ == Shape::wrap) {
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setWordWrap(true);
        // Free to shrink below its own guess of a height, so that layouts take its height for the width
        // it gets rather than that guess.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setSizePolicy(shape_ == Shape::line ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                      QSizePolicy::Fixed);
    }
}

void ThemedText::setColor(Color color) {
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

void ThemedText::setLineBox(LineBox box) {
    lineBox_ = box;
    updateGeometry();
    update();
}

void ThemedText::setMaximumLines(int lines) {
    maximumLines_ = lines;
    updateGeometry();
    update();
}

void ThemedText::setParts(const QStringList &parts, const QString &separator) {
    parts_ = parts;
    separator_ = separator;
    setText(parts.join(separator));
    updateGeometry();
}

qreal ThemedText::naturalWidth() const {
    return shape_ == Shape::tabular ? Fonts::tabularWidth(font(), text())
                                    : QFontMetricsF(font()).horizontalAdvance(text());
}

int ThemedText::lineHeight() const {
    return lineBox_ == LineBox::font ? QFontMetrics(font()).height()
                                     : static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
}

ThemedText::Lines ThemedText::linesAt(const QString &text, int width, int maximum) const {
    QTextLayout layout(text, font());
    return layOut(layout, width, maximum);
}

ThemedText::Lines ThemedText::layOut(QTextLayout &layout, int width, int maximum) const {
    Lines lines;
    layout.beginLayout();
    if (lineBox_ == LineBox::font) {
        // Each line one whole-pixel line spacing below the one before; a word wider than the box
        // breaks where it runs out rather than running past the edge.
        QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const QFontMetrics metrics(font());
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 0));
            line.setPosition(QPointF(0, lines.count * metrics.lineSpacing()));
            ++lines.count;
        }
        layout.endLayout();
        lines.count = std::max(lines.count, 1);
        const int shown = maximum > 0 ? std::min(lines.count, maximum) : lines.count;
        lines.height = shown * metrics.lineSpacing() - metrics.leading();
        return lines;
    }
    // Broken and stacked as the painter breaks and stacks a text in a box: each line on a whole pixel,
    // one leading below the one before.
    const qreal leading = QFontMetricsF(font()).leading();
    qreal height = -leading;
    qreal shown = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 0));
        height = std::ceil(height + leading) + line.ascent() + line.descent();
        if (maximum <= 0 || lines.count < maximum) {
            shown = height;
        }
        ++lines.count;
    }
    layout.endLayout();
    lines.count = std::max(lines.count, 1);
    lines.height = static_cast<int>(std::ceil(shown));
    return lines;
}

QString ThemedText::shownText(int width) const {
    if (parts_.size() < 2 || maximumLines_ <= 0 || shape_ != Shape::wrap ||
        parts_.join(separator_) != text()) {
        return text();
    }
    for (qsizetype count = parts_.size(); count > 1; --count) {
        const QString candidate = parts_.first(count).join(separator_);
        if (linesAt(candidate, width, 0).count <= maximumLines_) {
            return candidate;
        }
    }
    return parts_.front();
}

bool ThemedText::losesText() const {
    const int width = contentsRect().width();
    if (shape_ != Shape::wrap) {
        return naturalWidth() > width + slack;
    }
    if (maximumLines_ > 0 && linesAt(shownText(width), width, 0).count > maximumLines_) {
        return true;
    }
    return heightForWidth(this->width()) > height() + slack;
}

QSize ThemedText::sizeHint() const {
    if (shape_ != Shape::wrap) {
        return {static_cast<int>(std::ceil(naturalWidth())), lineHeight()};
    }
    const QSize hint = QLabel::sizeHint();
    return maximumLines_ > 0 || lineBox_ == LineBox::font ? QSize(hint.width(), heightForWidth(hint.width()))
                                                          : hint;
}

QSize ThemedText::minimumSizeHint() const {
    switch (shape_) {
    case Shape::wrap:
        // A wrapping label's own minimum is its text at the width of its longest word, far taller than
        // it ever is: the layouts would keep that much room for it. Its height comes from its width.
        return {QLabel::minimumSizeHint().width(), lineHeight()};
    case Shape::line:
        // Room for the "…" alone: the row decides the width and the text gives way.
        return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…")))),
                lineHeight()};
    case Shape::tabular:
        break;
    }
    return sizeHint();
}

int ThemedText::heightForWidth(int width) const {
    if (shape_ != Shape::wrap) {
        return sizeHint().height();
    }
    if (textFormat() != Qt::PlainText || (maximumLines_ <= 0 && lineBox_ == LineBox::painter)) {
        return QLabel::heightForWidth(width);
    }
    const int inner = width - contentsMargins().left() - contentsMargins().right();
    return linesAt(shownText(inner), inner, maximumLines_).height + contentsMargins().top() +
           contentsMargins().bottom();
}

void ThemedText::paintEvent(QPaintEvent *event) {
    const QColor ink = color_.in(this);
    if (textFormat() != Qt::PlainText) {
        // A text with a bold part is the label's to draw, with its palette: bring that to the scheme
        // in force first. Only a real change touches the palette, so this settles after one pass.
        if (palette().color(QPalette::WindowText) != ink || palette().color(QPalette::ButtonText) != ink) {
            QPalette colours = palette();
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
                colours.setColor(role, ink);
            }
            setPalette(colours);
        }
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    p.setPen(ink);
    p.setFont(font());
    const QRect box = contentsRect();
    switch (shape_) {
    case Shape::wrap: {
        const int flags = static_cast<int>(alignment()) | Qt::TextWordWrap;
        if (lineBox_ == LineBox::font) {
            // The lines where their heights put them, past the maximum left out, the block aligned
            // in the box as a whole.
            QTextLayout layout(shownText(box.width()), font());
            const Lines lines = layOut(layout, box.width(), maximumLines_);
            QPoint origin = box.topLeft();
            if (alignment() & Qt::AlignBottom) {
                origin.ry() += box.height() - lines.height;
            } else if (alignment() & Qt::AlignVCenter) {
                origin.ry() += (box.height() - lines.height) / 2;
            }
            const int shown =
                maximumLines_ > 0 ? std::min(layout.lineCount(), maximumLines_) : layout.lineCount();
            for (int i = 0; i < shown; ++i) {
                layout.lineAt(i).draw(&p, origin);
            }
        } else if (maximumLines_ > 0) {
            // The lines past the maximum lie below the box the layout gave; the painter stops there.
            const QString shown = shownText(box.width());
            p.drawText(
                QRect(box.topLeft(), QSize(box.width(), linesAt(shown, box.width(), maximumLines_).height)),
                flags, shown);
        } else {
            p.drawText(box, flags, text());
        }
        break;
    }
    case Shape::line:
        p.drawText(box, static_cast<int>(alignment()) | Qt::TextSingleLine,
                   QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, box.width()));
        break;
    case Shape::tabular: {
        const QFontMetricsF metrics(font());
        const qreal textWidth = naturalWidth();
        qreal x = box.left();
        if (alignment() & Qt::AlignRight) {
            x = box.right() + 1 - textWidth;
        } else if (alignment() & Qt::AlignHCenter) {
            x = box.left() + (box.width() - textWidth) / 2;
        }
        const qreal baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        Fonts::drawTabular(p, QPointF(x, baseline), text());
        break;
    }
    }
}

} // namespace pelimor
