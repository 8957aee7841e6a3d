#include "PelimorUI/kit/Theme.h"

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

} // namespace pelimor
