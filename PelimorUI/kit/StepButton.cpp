/*
 * Swaps a pill's label for its working text and back, disabling the pill meanwhile. In the working
 * state it paints itself as an outlined surface capsule with secondary text instead of the style's
 * look. Its size hint measures both labels, so its width stays put across the switch.
 */
#include "PelimorUI/kit/StepButton.h"

#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelimor {

StepButton::StepButton(const QString &text, const QString &workingText, PillButtonStyle style,
                       QWidget *parent)
    : PillButton(text, style, parent), text_(text), workingText_(workingText) {}

void StepButton::setWorking(bool working) {
    // Only a real change touches the text, the enabled state and the description.
    if (working_ == working) {
        return;
    }
    working_ = working;
    setText(working ? workingText_ : text_);
    setEnabled(!working);
    // Assistive technologies keep the button's name and hear what it is doing.
    setAccessibleDescription(working ? workingText_ : QString());
}

QSize StepButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    // Width comes from the wider of the two labels plus padding on each side; height stays the
    // pill's own.
    const qreal label = std::max(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(workingText_));
    return QSize(static_cast<int>(std::ceil(label) + 2 * horizontalPadding), PillButton::sizeHint().height());
}

QSize StepButton::minimumSizeHint() const {
    return sizeHint();
}

void StepButton::paintEvent(QPaintEvent *event) {
    if (!working_) {
        PillButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::surface.in(this));
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // The outline is inset half a point, so the 1-wide pen falls inside the capsule instead of
    // being clipped at its edge.
    const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::pillOutline.in(this), 1));
    p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    p.setFont(labelFont());
    p.setPen(Theme::secondary.in(this));
    // At this point `text()` holds the working text set by `setWorking`.
    p.drawText(capsule, Qt::AlignCenter, text());
}

} // namespace pelimor
