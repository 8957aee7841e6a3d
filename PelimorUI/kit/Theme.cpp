/*
 * Palette helpers: the letters shown on an agent tile, straight-line colour mixing, and the
 * keyboard focus ring's colour and drawing. Both focusRing and paintFocusRing switch at an accent
 * fill of one half, so they agree on which scheme applies.
 */
#include "PelimorUI/kit/Theme.h"

#include <algorithm>

#include <QPainter>
#include <QPen>

namespace pelimor {

// Each agent kind maps to one or two letters; the trailing return covers a value outside the
// listed enumerators.
QString Theme::initial(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude:
        return QStringLiteral("C");
    case AgentKind::codex:
        return QStringLiteral("X");
    case AgentKind::gemini:
        return QStringLiteral("G");
    case AgentKind::cursor:
        return QStringLiteral("Cu");
    case AgentKind::copilot:
        return QStringLiteral("Co");
    case AgentKind::aider:
        return QStringLiteral("Ai");
    case AgentKind::opencode:
        return QStringLiteral("O");
    case AgentKind::qwen:
        return QStringLiteral("Q");
    case AgentKind::amp:
        return QStringLiteral("Am");
    case AgentKind::droid:
        return QStringLiteral("D");
    case AgentKind::goose:
        return QStringLiteral("Go");
    case AgentKind::crush:
        return QStringLiteral("Cr");
    case AgentKind::kimi:
        return QStringLiteral("K");
    case AgentKind::auggie:
        return QStringLiteral("Au");
    case AgentKind::grok:
        return QStringLiteral("Gr");
    case AgentKind::continueCLI:
        return QStringLiteral("Cn");
    case AgentKind::openhands:
        return QStringLiteral("OH");
    case AgentKind::kilo:
        return QStringLiteral("Ki");
    case AgentKind::devin:
        return QStringLiteral("Dv");
    case AgentKind::cline:
        return QStringLiteral("Cl");
    case AgentKind::antigravity:
        return QStringLiteral("Ag");
    case AgentKind::other:
        return QStringLiteral("?");
    }
    return QStringLiteral("?");
}

// Linear per channel in floating point, with alpha left opaque: mix(black, white, 0.25) is a grey
// with each channel at 0.25. `t` is not clamped.
QColor Theme::mix(const QColor &from, const QColor &to, qreal t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QColor Theme::focusRing(const QWidget *widget, qreal onAccentFill) {
    // A ring half-way between two colours, or see-through, stands out from neither the fill nor
    // what lies around it: it switches whole from one to the other.
    return (onAccentFill >= 0.5 ? onAccent : pomelix).in(widget);
}

void Theme::paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &shape, qreal radius,
                           qreal onAccentFill) {
    // State is saved and opacity forced to 1, so a dimmed control still gets a full-strength ring.
    painter.save();
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    // Strokes one band from `from` to `from + width` inside `shape`. A pen is centred on its path,
    // so the path is inset by the band's middle: with width 2 from 0 the inset is 1 and the stroke
    // covers 0 to 2.
    const auto band = [&](const QColor &colour, qreal from, qreal width) {
        const qreal middle = from + width / 2;
        const QRectF edge = shape.adjusted(middle, middle, -middle, -middle);
        painter.setPen(QPen(colour, width));
        // The corner shrinks with the inset so the band stays parallel to the outline; it never
        // exceeds half the inset rectangle and never drops below zero.
        const qreal r = std::max<qreal>(0, std::min({radius - middle, edge.width() / 2, edge.height() / 2}));
        painter.drawRoundedRect(edge, r, r);
    };
    if (onAccentFill < 0.5) {
        band(pomelix.in(widget), 0, focusRingWidth);
    } else {
        band(ink.in(widget), 0, focusRingWidth);
        // The second band covers 2 to 4, just inside the first.
        band(onAccent.in(widget), focusRingWidth, focusRingWidth);
    }
    painter.restore();
}

} // namespace pelimor
