/*
 * Reproduces the painter's boxed text drawing with a QTextLayout kept between calls. draw first
 * decides whether it can reproduce the flags, font and text, and otherwise hands them to the
 * painter. lay rebuilds the layout only when the text, font, DPI, direction, single-line mode or
 * line width differs from the last call. draw then measures the kept lines, aligns each one in the
 * box and clips when they overflow. layout_ and leading_ are read only after lay has run.
 */
#include "PelimorUI/kit/KeptText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

// What this reproduces of the painter's own text drawing; anything else is left to the painter.
constexpr int handledFlags = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask | Qt::TextSingleLine |
                             Qt::TextDontClip | Qt::TextExpandTabs | Qt::TextWordWrap |
                             Qt::TextIncludeTrailingSpaces | Qt::TextForceLeftToRight |
                             Qt::TextForceRightToLeft;

// Left and right swap places in a right-to-left text unless the alignment is absolute.
int visualAlignment(Qt::LayoutDirection direction, int flags) {
    // A text with no horizontal alignment counts as left-aligned.
    if (!(flags & Qt::AlignHorizontal_Mask)) {
        flags |= Qt::AlignLeft;
    }
    // Only a relative left or right is mirrored, while centre and absolute alignments stay as they
    // are. The result is then marked absolute, so later tests read visual sides.
    if (!(flags & Qt::AlignAbsolute) && (flags & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft) {
            flags ^= (Qt::AlignLeft | Qt::AlignRight);
        }
        flags |= Qt::AlignAbsolute;
    }
    return flags;
}

} // namespace

KeptText::KeptText() = default;
KeptText::~KeptText() = default;

bool KeptText::lay(const QPainter &painter, const QString &text, Qt::LayoutDirection direction,
                   bool singleLine, qreal lineWidth) {
    const QFont &font = painter.font();
    // Without a paint device the DPI is taken as 0, and that value still takes part in the
    // comparison.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    // Returns true and keeps the layout only when every input matches the last call. Any
    // difference replaces the layout.
    if (layout_ && lineWidth == lineWidth_ && direction == direction_ && singleLine == singleLine_ &&
        dpi == dpi_ && text == text_ && font == font_) {
        return true;
    }
    text_ = text;
    font_ = font;
    dpi_ = dpi;
    direction_ = direction;
    singleLine_ = singleLine;
    lineWidth_ = lineWidth;
    // Line breaks and tabs as the painter treats them in a box.
    QString shown = text;
    // A newline becomes a space in single-line mode and a Unicode line separator otherwise, so
    // QTextLayout breaks there. Carriage returns and tabs always become spaces.
    for (QChar &c : shown) {
        if (c == u'\r' || c == u'\t' || (singleLine && c == u'\n')) {
            c = u' ';
        } else if (c == u'\n') {
            c = QChar::LineSeparator;
        }
    }
    layout_ = std::make_unique<QTextLayout>(shown, font);
    layout_->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(direction);
    // The box aligns each line itself.
    option.setAlignment(Qt::AlignLeft);
    layout_->setTextOption(option);
    // Every line starts on a whole pixel, one leading below the one before.
    leading_ = QFontMetricsF(font).leading();
    const qreal leading = leading_;
    qreal height = -leading;
    layout_->beginLayout();
    while (true) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    layout_->endLayout();
    // False tells draw that the lines were laid out afresh.
    return false;
}

void KeptText::draw(QPainter &painter, const QRectF &rect, int flags, const QString &text) {
    // Cleared first, so an early return or a fallback to the painter reports nothing kept.
    wasKept_ = false;
    if (!painter.isActive() || text.isEmpty() || painter.pen().style() == Qt::NoPen) {
        return;
    }
    const bool dontClip = flags & Qt::TextDontClip;
    // An empty box draws nothing unless clipping is off.
    if (rect.isEmpty() && !dontClip) {
        return;
    }
    const Qt::LayoutDirection direction = (flags & Qt::TextForceLeftToRight)   ? Qt::LeftToRight
                                          : (flags & Qt::TextForceRightToLeft) ? Qt::RightToLeft
                                                                               : painter.layoutDirection();
    const int tf = visualAlignment(direction, flags);
    // Tab expansion counts only when the text starts at its leading edge: left in left-to-right
    // text, or right in right-to-left text after the mapping.
    const bool expandsTabs =
        (tf & Qt::TextExpandTabs) && (((tf & Qt::AlignLeft) && direction != Qt::RightToLeft) ||
                                      ((tf & Qt::AlignRight) && direction == Qt::RightToLeft));
    const QFont &font = painter.font();
    // Any flag outside handledFlags goes to the painter. So do justification, right alignment in
    // right-to-left text, an underlined, overlined or struck-out font, the character 0x9c, and
    // tabs to expand.
    const bool handled = !(flags & ~handledFlags) && !(tf & Qt::AlignJustify) &&
                         !((tf & Qt::AlignRight) && direction == Qt::RightToLeft) && !font.underline() &&
                         !font.overline() && !font.strikeOut() && !text.contains(QChar(0x9c)) &&
                         !(expandsTabs && text.contains(u'\t'));
    if (!handled) {
        painter.drawText(rect, flags, text);
        return;
    }
    const bool wraps = flags & Qt::TextWordWrap;
    // Unwrapped text gets a constant line width, so it breaks only at line separators and keeps
    // its layout whatever the box width. A negative box width is held at 0.
    const qreal lineWidth = wraps ? std::max<qreal>(0, rect.width()) : 0x01000000;
    wasKept_ = lay(painter, text, direction, flags & Qt::TextSingleLine, lineWidth);

    // The painter stops at the first line that reaches the bottom of the box, and measures the
    // text by the lines it kept.
    const qreal leading = leading_;
    qreal height = -leading;
    qreal width = 0;
    int lines = 0;
    // In a 30-pixel box with 14-pixel lines and no leading, the heights run 14, 28, then 42. The
    // third line reaches the bottom, so three lines are kept and the third is clipped.
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        height += leading;
        height = std::ceil(height);
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        lines = i + 1;
        if (!dontClip && height >= rect.height()) {
            break;
        }
    }
    qreal yoff = 0;
    qreal xoff = 0;
    // The offsets place the whole block of lines. A negative offset means overflow: 20 pixels of
    // text centred in a 12-pixel box gives -4.
    if (tf & Qt::AlignBottom) {
        yoff = rect.height() - height;
    } else if (tf & Qt::AlignVCenter) {
        yoff = (rect.height() - height) / 2;
    }
    if (tf & Qt::AlignRight) {
        xoff = rect.width() - width;
    } else if (tf & Qt::AlignHCenter) {
        xoff = (rect.width() - width) / 2;
    }
    const QRectF bounds(rect.x() + xoff, rect.y() + yoff, width, height);
    // The clip is set inside a save/restore pair, and only when the measured block spills outside
    // the box.
    const bool clips = !dontClip && !rect.contains(bounds);
    if (clips) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout_->lineAt(i);
        const qreal advance = line.horizontalAdvance();
        // Each line is aligned by its own advance rather than the block's widest width, so the
        // shorter lines of right-aligned or centred text shift on their own.
        xoff = 0;
        if (tf & Qt::AlignRight) {
            xoff = rect.width() - advance;
        } else if (tf & Qt::AlignHCenter) {
            xoff = (rect.width() - advance) / 2;
        }
        line.draw(&painter, QPointF(rect.x() + xoff, rect.y() + yoff));
    }
    if (clips) {
        painter.restore();
    }
}

} // namespace pelimor
