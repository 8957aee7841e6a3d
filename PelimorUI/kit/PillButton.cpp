/*
 * Sizes, hit-tests and paints a capsule button. The size comes from the label font's metrics plus
 * fixed padding, and the capsule shape is also the clickable area. Painting lays down a fill, then
 * an outline for plain pills only, then the centred label and, when focused, a ring. Changing the
 * style re-requests geometry, because prominence changes the label's weight and so its width.
 */
#include "PelimorUI/kit/PillButton.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pelimor {

PillButton::PillButton(const QString &text, PillButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), style_(style) {
    KitAccessibility::setRole(this, QAccessible::Button);
    setText(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setPillStyle(const PillButtonStyle &style) {
    // An equal style returns early and so causes no relayout or repaint.
    if (style_ == style) {
        return;
    }
    style_ = style;
    // Needed before update(): a prominent label is semibold and wider, so the size hint changes.
    updateGeometry();
    update();
}

QFont PillButton::labelFont() const {
    return Fonts::system(12, style_.prominent ? QFont::DemiBold : QFont::Normal);
}

QSize PillButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    // Example: a label 50.3 wide and 15.2 high gives ceil 51 + 2×13 = 77 by ceil 16 + 2×6 = 28.
    return QSizeF(std::ceil(metrics.horizontalAdvance(text())) + 2 * horizontalPadding,
                  std::ceil(metrics.height()) + 2 * verticalPadding)
        .toSize();
}

QSize PillButton::minimumSizeHint() const {
    // Together with the fixed size policy, layouts never squeeze the pill below its label.
    return sizeHint();
}

bool PillButton::hitButton(const QPoint &pos) const {
    const QRectF capsule = rect();
    QPainterPath path;
    // The corner radius is half the height, so the ends are full semicircles.
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // The half-pixel shift tests the pixel's centre rather than its corner, so a pixel at the
    // rounded ends counts only when its centre lies inside the curve.
    return path.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    draw(p);
}

void PillButton::draw(QPainter &p) {
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled takes precedence over pressed: a disabled pill is always drawn at 0.5, whatever
    // isDown() says.
    if (!isEnabled()) {
        p.setOpacity(0.5);
    } else if (isDown()) {
        p.setOpacity(pressedOpacity);
    }
    const QRectF capsule = rect();
    const qreal radius = capsule.height() / 2;
    if (style_.prominent) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::pomelix.in(this));
        p.drawRoundedRect(capsule, radius, radius);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::surface.in(this));
        p.drawRoundedRect(capsule, radius, radius);
        // The outline lies inside the capsule's edge, so a plain pill is no larger than a
        // prominent one.
        const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::pillOutline.in(this), 1));
        p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    }
    p.setFont(labelFont());
    // Label colour follows the fill: onAccent on the accent fill, ink on the surface.
    p.setPen((style_.prominent ? Theme::onAccent : Theme::ink).in(this));
    p.drawText(capsule, Qt::AlignCenter, text());

    if (hasFocus()) {
        // An accent ring would vanish on the prominent pill's accent fill: that one rings in two
        // bands, one standing out from the fill and one from what lies around the pill.
        Theme::paintFocusRing(p, this, capsule, capsule.height() / 2, style_.prominent ? 1 : 0);
    }
}

} // namespace pelimor
