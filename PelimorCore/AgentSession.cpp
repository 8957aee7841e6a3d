/*
 * Builds session keys as raw value, colon, identifier (claude with "a:b" gives "claude:a:b") and
 * names a session's project from its folder.
 */
#include "PelimorCore/AgentSession.h"

#include "PelimorCore/util/Text.h"

namespace pelimor {

std::string sessionKey(AgentKind agent, std::string_view sessionID) {
    std::string key(rawValue(agent));
    key.push_back(':');
    key.append(sessionID);
    return key;
}

std::optional<std::string> AgentSession::projectName() const {
    if (!cwd) {
        return std::nullopt;
    }
    return lastPathComponent(*cwd);
}

} // namespace pelimor
