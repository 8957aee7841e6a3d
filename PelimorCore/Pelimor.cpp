#include "PelimorCore/Pelimor.h"

#include "PelimorCore/util/Text.h"
#include "platform/paths/UserFolders.h"

#include <cstdlib>

namespace pelimor {

std::filesystem::path Pelimor::realHomeDirectory() { return platform::realHomeDirectory(); }

std::optional<std::uint16_t> Pelimor::hookPort(std::optional<std::string_view> environmentValue) {
    if (!environmentValue || environmentValue->empty()) {
        return defaultHookPort;
    }
    const auto parsed = parseUnsignedDecimal(*environmentValue, 65535);
    // Ports up to 1023 are privileged: neither the application nor anything of the user's can
    // listen there.
    if (!parsed || *parsed <= 1023) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*parsed);
}

namespace {

// The variable as the process found it at the first read: the port and the words about it must
// come from the one value.
const std::optional<std::string> &hookPortVariable() {
    static const std::optional<std::string> value = [] {
        const char *text = std::getenv("PELIMOR_HOOK_PORT");
        return text ? std::optional<std::string>(text) : std::nullopt;
    }();
    return value;
}

} // namespace

std::optional<std::uint16_t> Pelimor::hookPort() {
    static const std::optional<std::uint16_t> port = hookPort(hookPortVariable());
    return port;
}

std::optional<std::string> Pelimor::hookPortProblem() {
    if (hookPort()) {
        return std::nullopt;
    }
    return hookPortProblem(hookPortVariable().value_or(std::string()));
}

std::string Pelimor::hookPortProblem(std::string_view environmentValue) {
    // The value goes to a terminal and into the application's banner: no escape sequences, no
    // line breaks, no half of a character cut off, and not a screenful. A port is plain ASCII, so
    // nothing of a value that could be one is hidden.
    constexpr std::size_t longestShown = 32;
    std::string shown;
    for (const char c : environmentValue.substr(0, longestShown)) {
        const auto byte = static_cast<unsigned char>(c);
        shown.push_back(byte < 0x20 || byte >= 0x7F ? '?' : c);
    }
    if (environmentValue.size() > longestShown) {
        shown += "…";
    }
    return "PELIMOR_HOOK_PORT is \"" + shown + "\", which is not a port from 1024 to 65535";
}

std::string Pelimor::hookURL(AgentKind agent, std::uint16_t port) {
    return "http://" + std::string(hookHost) + ":" + std::to_string(port) + "/hook/" +
           std::string(rawValue(agent));
}

} // namespace pelimor
