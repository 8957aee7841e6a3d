/*
 * A QLabel that draws its own text in a palette colour resolved at paint time. Wrapping labels lay
 * text out through laidOut, a two-slot cache keyed by shown text, font and width that
 * heightForWidth and draw share. shownText drops trailing parts when a line limit is set, and that
 * same text feeds measuring, drawing and losesText. One-line labels are measured with font metrics
 * and elided on the right when narrowed.
 */
#include "PelimorUI/kit/ThemedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace pelimor {

ThemedLabel::ThemedLabel(const QString &text, const QFont &font, Color color, bool wraps, QWidget *parent)
    : QLabel(text, parent), color_(color) {
    setFont(font);
    setWordWrap(wraps);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapping labels may be resized and report height for width; one-line labels keep their
    // measured size.
    QSizePolicy policy(wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
}

void ThemedLabel::setColor(Color color) {
    if (color_ == color) {
        return;
    }
    color_ = color;
    update();
}

void ThemedLabel::setMaximumLines(int lines) {
    maximumLines_ = lines;
    // The line limit changes the height for any width, so the layout is asked to measure again.
    updateGeometry();
}

void ThemedLabel::setParts(const QStringList &parts, const QString &separator) {
    parts_ = parts;
    separator_ = separator;
    // The joined text stays the label's text; shownText uses the parts only while this text is
    // unchanged.
    setText(parts.join(separator));
    updateGeometry();
}

int ThemedLabel::lineCount(const QString &text, int width) const {
    QTextLayout layout(text, font());
    QTextOption option;
    // Same wrap mode as laidOut, so the counts here agree with the lines drawn.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // Empty text still counts as one line.
    return std::max(lines, 1);
}

QString ThemedLabel::shownText(int width) const {
    // Parts apply only to a wrapping label with a limit and at least two parts, and only while the
    // text is still their join. After a plain setText the full text is shown.
    if (parts_.size() < 2 || maximumLines_ <= 0 || !wordWrap() || parts_.join(separator_) != text()) {
        return text();
    }
    // Drops trailing parts one at a time. With three parts, a two-line limit and all three needing
    // three lines, it tries the first two and returns them once they fit.
    for (qsizetype count = parts_.size(); count > 1; --count) {
        const QString candidate = parts_.first(count).join(separator_);
        if (lineCount(candidate, width) <= maximumLines_) {
            return candidate;
        }
    }
    // When even the first two parts overflow, the first part is kept on its own, and drawing may
    // still stop at the line limit.
    return parts_.front();
}

bool ThemedLabel::losesText() const {
    const int width = contentsRect().width();
    if (!wordWrap()) {
        // The one-pixel tolerance matches draw, which elides to width + 1.
        return QFontMetrics(font()).horizontalAdvance(text()) > width + 1;
    }
    // Counts the lines of the text actually shown, so parts left out by shownText are not a loss.
    return maximumLines_ > 0 && lineCount(shownText(width), width) > maximumLines_;
}

int ThemedLabel::linesHeight(int lines) const {
    const QFontMetrics metrics(font());
    // The last line's leading is taken off: with line spacing 17 and leading 1, three lines need
    // 50 pixels.
    return lines * metrics.lineSpacing() - metrics.leading();
}

QSize ThemedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text()) + 1;
    if (!wordWrap()) {
        return {width, metrics.height()};
    }
    // A wrapping label asks for its one-line width but no more than 300, with the height that
    // width needs.
    return {std::min(width, 300), heightForWidth(std::min(width, 300))};
}

QSize ThemedLabel::minimumSizeHint() const {
    if (!wordWrap()) {
        // A line a layout may narrow is cut with an ellipsis rather than pushing its row wider.
        const QSize hint = sizeHint();
        return sizePolicy().horizontalPolicy() == QSizePolicy::Fixed
                   ? hint
                   : QSize(std::min(hint.width(), 40), hint.height());
    }
    const QFontMetrics metrics(font());
    // A wrapping label may narrow to about six wide letters, or to its hint if that is less.
    return {std::min(metrics.horizontalAdvance(QStringLiteral("MMMMMM")), sizeHint().width()),
            metrics.height()};
}

const QTextLayout &ThemedLabel::laidOut(int width) const {
    const QString shown = shownText(width);
    // A slot hits only when text, font and width all match, so a font change misses even at the
    // same width.
    for (const Laid &laid : laid_) {
        if (laid.layout && laid.width == width && laid.text == shown && laid.font == font()) {
            return *laid.layout;
        }
    }
    // Misses overwrite the two slots in turn, so the two most recently laid-out widths stay
    // available.
    Laid &laid = laid_[nextLaid_];
    nextLaid_ = (nextLaid_ + 1) % 2;
    laid.text = shown;
    laid.font = font();
    laid.width = width;
    laid.layout = std::make_unique<QTextLayout>(laid.text, laid.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.layout->setTextOption(option);
    const QFontMetrics metrics(laid.font);
    laid.layout->beginLayout();
    int lines = 0;
    qreal y = 0;
    while (true) {
        QTextLine line = laid.layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // Lines stack at the font's line spacing from the top, where draw later paints them.
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        ++lines;
    }
    laid.layout->endLayout();
    laid.lines = std::max(lines, 1);
    return *laid.layout;
}

int ThemedLabel::heightForWidth(int width) const {
    if (!wordWrap()) {
        return QFontMetrics(font()).height();
    }
    // Height comes from the cached layout, capped at the maximum lines.
    const int laidLines = std::max(laidOut(width).lineCount(), 1);
    const int lines = maximumLines_ > 0 ? std::min(laidLines, maximumLines_) : laidLines;
    return linesHeight(lines);
}

void ThemedLabel::paintEvent(QPaintEvent *) {
    const QColor ink = color_.in(this);
    QPainter p(this);
    draw(p, ink);
}

void ThemedLabel::draw(QPainter &p, const QColor &ink) const {
    p.setPen(ink);
    p.setFont(font());
    const QRect box = contentsRect();
    if (!wordWrap()) {
        QStaticText line(QFontMetrics(font()).elidedText(text(), Qt::ElideRight, box.width() + 1));
        line.setTextFormat(Qt::PlainText);
        line.prepare(QTransform(), font());
        // Centres the single line vertically in the contents rectangle.
        const int top = box.top() + (box.height() - QFontMetrics(font()).height()) / 2;
        p.drawStaticText(QPoint(box.left(), top), line);
        return;
    }
    const QTextLayout &layout = laidOut(box.width());
    // Only lines within the limit are painted; any past it are laid out but not drawn.
    const int lines = maximumLines_ > 0 ? std::min(layout.lineCount(), maximumLines_) : layout.lineCount();
    for (int i = 0; i < lines; ++i) {
        layout.lineAt(i).draw(&p, box.topLeft());
    }
}

} // namespace pelimor
