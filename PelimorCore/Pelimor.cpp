#include "PelimorCore/Pelimor.h"

#include "PelimorCore/util/Text.h"
#include "platform/paths/UserFolders.h"

#include <cstdlib>

namespace pelimor {

std::filesystem::path Pelimor::realHomeDirectory() { return platform::realHomeDirectory(); }

std::uint16_t Pelimor::hookPort(std::optional<std::string_view> environmentValue) {
    if (!environmentValue || environmentValue->empty()) {
        return defaultHookPort;
    }
    const auto parsed = parseUnsignedDecimal(*environmentValue, 65535).value_or(0);
    // Ports up to 1023 are privileged; a value there (or no number at all) falls back to the default.
    return parsed > 1023 ? static_cast<std::uint16_t>(parsed) : defaultHookPort;
}

std::uint16_t Pelimor::hookPort() {
    static const std::uint16_t port = [] {
        const char *value = std::getenv("PELIMOR_HOOK_PORT");
        return hookPort(value ? std::optional<std::string_view>(value) : std::nullopt);
    }();
    return port;
}

std::string Pelimor::hookURL(AgentKind agent) {
    return "http://" + std::string(hookHost) + ":" + std::to_string(hookPort()) + "/hook/" +
           std::string(rawValue(agent));
}

} // namespace pelimor
