#include "PelimorUI/kit/Theme.h"

#include <algorithm>

namespace pelimor {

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

QColor Theme::mix(const QColor &from, const QColor &to, qreal t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

QColor Theme::focusRing(const QWidget *widget, qreal onAccentFill) {
    QColor ring;
    if (onAccentFill <= 0) {
        ring = pomelix.in(widget);
    } else if (onAccentFill >= 1) {
        ring = onAccent.in(widget);
    } else {
        ring = mix(pomelix.in(widget), onAccent.in(widget), onAccentFill);
    }
    ring.setAlphaF(0.5 + 0.3 * std::clamp<qreal>(onAccentFill, 0, 1));
    return ring;
}

} // namespace pelimor
