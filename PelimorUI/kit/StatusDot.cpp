/*
 * Paints a status as a coloured dot followed by its label, sized to fit the label exactly. The
 * static `color`, `sizeFor` and `draw` let other code paint the same dot and label without this
 * widget, and `paintEvent` calls them with the widget's own status and text. `setStatus` keeps the
 * accessible name, size hint and painting in step with a new status or override.
 */
#include "PelimorUI/kit/StatusDot.h"

#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelimor {

StatusDot::StatusDot(AgentStatus status, std::optional<QString> labelOverride, QWidget *parent)
    : QWidget(parent), status_(status), labelOverride_(std::move(labelOverride)) {
    KitAccessibility::setRole(this, QAccessible::StaticText);
    // Assistive technologies read the same words that are painted.
    setAccessibleName(text());
    // With the fixed policy, layouts give the widget exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setStatus(AgentStatus status, std::optional<QString> labelOverride) {
    // An unchanged status and override skip the relayout and repaint.
    if (status_ == status && labelOverride_ == labelOverride) {
        return;
    }
    status_ = status;
    labelOverride_ = std::move(labelOverride);
    setAccessibleName(text());
    // A new label can change the width, so the layout is asked to measure again.
    updateGeometry();
    update();
}

QString StatusDot::text() const {
    if (labelOverride_) {
        return *labelOverride_;
    }
    return fromCore(label(status_));
}

Color StatusDot::color(AgentStatus status) {
    switch (status) {
    case AgentStatus::working:
        return Theme::pomelix;
    case AgentStatus::needsYou:
        return Color(0xB5651D, 0xE39A55);
    case AgentStatus::usageLimit:
        return Color(0x3B6A8F, 0x7FAED6);
    case AgentStatus::stalled:
        return Color(0xA33B2A, 0xEE8573);
    case AgentStatus::idle:
    case AgentStatus::notConnected:
        return Color(0x8A8F80, 0x8E9384);
    case AgentStatus::closed:
        return Color(0xB7BAAE, 0x5E6257);
    }
    // This is reached only for a value outside the listed cases, which falls back to the idle
    // grey.
    return Color(0x8A8F80, 0x8E9384);
}

QFont StatusDot::labelFont() {
    return Fonts::system(11, QFont::Medium);
}

QSize StatusDot::sizeFor(const QString &text) {
    const QFontMetricsF metrics(labelFont());
    // Width is the dot, the gap and the label's advance rounded up, so a 40.3-wide label gives 7 +
    // 5 + 41 = 53. Height is the taller of the dot and a line of text.
    return QSizeF(dotDiameter + spacing + std::ceil(metrics.horizontalAdvance(text)),
                  std::max(dotDiameter, std::ceil(metrics.height())))
        .toSize();
}

QSize StatusDot::sizeHint() const {
    return sizeFor(text());
}

QSize StatusDot::minimumSizeHint() const {
    return sizeHint();
}

void StatusDot::draw(QPainter &p, const QRectF &box, const QString &text, const QColor &ink) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The dot sits at the box's left, centred from top to bottom; the text starts after the dot
    // and the gap.
    p.drawEllipse(QRectF(box.left(), box.top() + (box.height() - dotDiameter) / 2, dotDiameter, dotDiameter));
    p.setPen(ink);
    p.setFont(labelFont());
    p.drawText(QRectF(box.left() + dotDiameter + spacing, box.top(), box.width() - dotDiameter - spacing,
                      box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
}

void StatusDot::paintEvent(QPaintEvent *) {
    const QColor ink = color(status_).in(this);
    const QString words = text();
    QPainter p(this);
    draw(p, QRectF(rect()), words, ink);
}

} // namespace pelimor
