#include "PelimorCore/HookSignal.h"

#include <nlohmann/json.hpp>

namespace pelimor {

std::optional<HookSignal> HookSignal::parse(AgentKind, std::string_view, Date) {
    return std::nullopt;
}

std::optional<HookSignal> HookSignal::parsePayload(AgentKind, const nlohmann::json &, Date) {
    return std::nullopt;
}

std::optional<std::string> HookSignal::firstString(const nlohmann::json &,
                                                   std::initializer_list<std::string_view>) {
    return std::nullopt;
}

std::optional<HookSignal::Kind> HookSignal::kindFor(AgentKind, std::string_view, const nlohmann::json &) {
    return std::nullopt;
}

std::optional<HookSignal::Kind> HookSignal::notificationKind(const nlohmann::json &) {
    return std::nullopt;
}

std::optional<std::string> HookSignal::activityFor(Kind, const nlohmann::json &) {
    return std::nullopt;
}

std::optional<std::string> HookSignal::allText(const nlohmann::json &) {
    return std::nullopt;
}

std::optional<std::vector<BackgroundTask>> HookSignal::reportedTasks(const nlohmann::json &) {
    return std::nullopt;
}

std::string HookSignal::firstLine(std::string_view text) {
    return std::string(text);
}

std::string_view rawValue(HookSignal::Kind) {
    return {};
}

std::optional<HookSignal::Kind> hookSignalKindFromRawValue(std::string_view) {
    return std::nullopt;
}

} // namespace pelimor
