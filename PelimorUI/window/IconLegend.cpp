/*
 * Draws the tray-icon legend: a heading, then six equal-width items, each with its glyph image and
 * caption, with the item matching the current glyph filled and outlined. matches alone decides the
 * highlight, and painting, the accessible description and currentIndex all go through it, so they
 * agree. Heights come from the caption fonts' metrics. The minimum width gives every item the room
 * its widest entry needs, so no caption is cut. setCurrent repaints and rewrites the accessible
 * text only when the glyph actually changes.
 */
#include "PelimorUI/window/IconLegend.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/MenuBarGlyphImage.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {
constexpr qreal sidePadding = 16;
constexpr qreal topPadding = 10;
constexpr qreal bottomPadding = 12;
constexpr qreal captionGap = 8;
constexpr qreal itemSpacing = 6;
constexpr qreal itemPadding = 8;
constexpr qreal glyphGap = 5;
constexpr qreal itemRadius = 8;
/// Room between a caption and the sides of its item, so that the current item's outline never
/// touches its words.
constexpr qreal captionInset = 4;

QFont legendCaptionFont() {
    QFont font = Fonts::system(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, Fonts::captionLetterSpacing);
    return font;
}

qreal itemHeight() {
    // One item is padding, the glyph, a gap, one line of the 11-point caption, then padding; the
    // regular face's line height serves for both faces.
    return itemPadding + MenuBarGlyphImage::height + glyphGap + QFontMetricsF(Fonts::system(11)).height() +
           itemPadding;
}

int legendHeight() {
    // Rounded up so a fractional total from the font metrics never clips the bottom row of the
    // items.
    return static_cast<int>(std::ceil(topPadding + QFontMetricsF(legendCaptionFont()).height() + captionGap +
                                      itemHeight() + bottomPadding));
}
} // namespace

QFont IconLegend::captionFont(bool current) {
    return current ? Fonts::system(11, QFont::DemiBold) : Fonts::system(11);
}

IconLegend::IconLegend(MenuBarGlyph current, QWidget *parent) : QWidget(parent), current_(current) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateAccessibleItems();
}

bool IconLegend::matches(const MenuBarGlyph &row, const MenuBarGlyph &current) {
    // A paused or needs-you glyph matches its item only while some mode is on; with both modes off
    // it matches no item and currentIndex returns -1.
    const bool modeOn = current.manual || current.agent;
    // needsYou is tested before paused, so a glyph flagged both matches only Needs you. For
    // example, {agent, paused, needsYou} against the Paused row enters this branch with
    // row.needsYou false and fails.
    if (row.needsYou || current.needsYou) {
        return row.needsYou == current.needsYou && modeOn;
    }
    if (row.paused || current.paused) {
        return row.paused == current.paused && modeOn;
    }
    // Only plain glyphs get here, and both mode flags must agree; for example, {manual, agent}
    // matches Both but not Manual or Agent.
    return row.manual == current.manual && row.agent == current.agent;
}

void IconLegend::setCurrent(const MenuBarGlyph &current) {
    // An equal glyph returns early, so there is no repaint and no accessible update.
    if (current_ == current) {
        return;
    }
    current_ = current;
    updateAccessibleItems();
    update();
}

int IconLegend::currentIndex() const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (matches(entries[i].glyph, current_)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void IconLegend::updateAccessibleItems() {
    QStringList items;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QString item = QString::fromUtf8(entries[i].caption);
        if (matches(entries[i].glyph, current_)) {
            item += QStringLiteral(", current");
        }
        items << item;
    }
    // Assistive tools get the whole legend as one description, such as "Off; Manual, current;
    // Agent; …", naming the highlighted item.
    setAccessibleName(QStringLiteral("Tray icon"));
    setAccessibleDescription(items.join(QStringLiteral("; ")));
}

QRectF IconLegend::itemRect(int index) const {
    const qreal top = topPadding + QFontMetricsF(legendCaptionFont()).height() + captionGap;
    const qreal inner = width() - 2 * sidePadding;
    const qreal count = static_cast<qreal>(entries.size());
    // Six items share the inner width after five gaps. On a 480-wide legend the inner width is
    // 448, minus 30 for the gaps, which leaves 418 / 6 ≈ 69.7 per item.
    const qreal w = (inner - itemSpacing * (count - 1)) / count;
    return {sidePadding + index * (w + itemSpacing), top, w, itemHeight()};
}

QSize IconLegend::sizeHint() const {
    // The preferred width is 480, but never less than what minimumSizeHint needs to show every
    // caption whole.
    return {std::max(480, minimumSizeHint().width()), legendHeight()};
}

qreal IconLegend::leastItemWidth() {
    // Any item can be the current one, whose caption is the bolder.
    const QFontMetricsF metrics(captionFont(true));
    qreal least = 0;
    for (const Entry &entry : entries) {
        // Each entry needs the larger of its bold caption width plus an inset on both sides, or
        // its glyph's width; the widest entry sets the width for all.
        least =
            std::max({least, metrics.horizontalAdvance(QString::fromUtf8(entry.caption)) + 2 * captionInset,
                      MenuBarGlyphImage::of(entry.glyph).size().width()});
    }
    return least;
}

QSize IconLegend::minimumSizeHint() const {
    // The narrowest the legend draws every caption whole; a window narrower still scrolls the page
    // sideways rather than cut one.
    const qreal count = static_cast<qreal>(entries.size());
    const qreal items = count * leastItemWidth() + (count - 1) * itemSpacing;
    const qreal heading = QFontMetricsF(legendCaptionFont()).horizontalAdvance(title());
    // The width is the wider of the item row and the heading, plus both side paddings, rounded up.
    return {static_cast<int>(std::ceil(2 * sidePadding + std::max(items, heading))), legendHeight()};
}

void IconLegend::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont headingFont = legendCaptionFont();
    p.setFont(headingFont);
    p.setPen(Theme::secondary.in(this));
    p.drawText(
        QRectF(sidePadding, topPadding, width() - 2 * sidePadding, QFontMetricsF(headingFont).height()),
        Qt::AlignLeft | Qt::AlignVCenter, title());

    const QFont regular = captionFont(false);
    const QFont bold = captionFont(true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QRectF box = itemRect(static_cast<int>(i));
        const bool current = matches(entries[i].glyph, current_);
        if (current) {
            p.setBrush(Theme::legendSelected.in(this));
            p.setPen(QPen(Theme::legendSelectedBorder.in(this), 1));
            // The outline is inset half a pixel and its radius cut by the same amount, so the
            // 1-pixel stroke sits inside the item box.
            p.drawPath(ContinuousCorners::path(box.adjusted(0.5, 0.5, -0.5, -0.5), itemRadius - 0.5));
        }
        const MenuBarGlyphImage &image = MenuBarGlyphImage::of(entries[i].glyph);
        // The glyph is centred across the item and starts one padding below the item's top.
        const QPointF origin(box.center().x() - image.size().width() / 2, box.top() + itemPadding);
        image.draw(&p, origin, (current ? Theme::pomelix : Theme::secondary).in(this));
        p.setFont(current ? bold : regular);
        p.setPen((current ? Theme::pomelixDeep : Theme::secondary).in(this));
        const qreal textTop = box.top() + itemPadding + MenuBarGlyphImage::height + glyphGap;
        // The caption box starts below the glyph and gap and spans the item's width; it uses the
        // regular face's line height even when the caption is bold.
        p.drawText(QRectF(box.left(), textTop, box.width(), QFontMetricsF(regular).height()), Qt::AlignCenter,
                   QString::fromUtf8(entries[i].caption));
    }
}

} // namespace pelimor
