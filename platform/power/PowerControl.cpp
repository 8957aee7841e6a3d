/*
 * Maps one power event to and from a systemd timer unit name, and writes a time as a systemd
 * calendar expression in UTC. Parsing splits the name at its last two dashes, so an owner may
 * contain dashes but a type may not.
 */
#include "platform/power/PowerControl.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace pelimor::platform {
namespace {

constexpr std::string_view timerSuffix = ".timer";

} // namespace

std::string powerEventUnitName(double time, std::string_view owner, std::string_view eventType) {
    // floor cuts towards the past for negative times too: 1700000000.7 gives 1700000000, and -0.5
    // gives -1 rather than 0.
    const auto seconds = static_cast<long long>(std::floor(time));
    return std::string(owner) + "-" + std::string(eventType) + "-" + std::to_string(seconds) +
           std::string(timerSuffix);
}

std::optional<ScheduledPowerEvent> powerEventFromUnitName(std::string_view unitName) {
    if (!unitName.ends_with(timerSuffix)) {
        return std::nullopt;
    }
    unitName.remove_suffix(timerSuffix.size());
    const auto secondsDash = unitName.rfind('-');
    if (secondsDash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view secondsText = unitName.substr(secondsDash + 1);
    const std::string_view rest = unitName.substr(0, secondsDash);
    const auto typeDash = rest.rfind('-');
    // An empty owner (dash at position 0) or an empty type (dash last) is rejected. "a-b-5.timer"
    // gives owner "a", type "b" and seconds "5".
    if (typeDash == std::string_view::npos || typeDash == 0 || typeDash + 1 == rest.size()) {
        return std::nullopt;
    }
    ScheduledPowerEvent event;
    event.scheduledBy = std::string(rest.substr(0, typeDash));
    event.eventType = std::string(rest.substr(typeDash + 1));
    long long seconds = 0;
    const auto [end, error] =
        std::from_chars(secondsText.data(), secondsText.data() + secondsText.size(), seconds);
    // Seconds that are empty, not wholly digits or negative leave time unset, yet the event is
    // still returned with its owner and type.
    if (!secondsText.empty() && error == std::errc() && end == secondsText.data() + secondsText.size() &&
        seconds >= 0) {
        event.time = static_cast<double>(seconds);
    }
    return event;
}

std::string utcCalendarExpression(double time) {
    const auto seconds = static_cast<std::time_t>(std::floor(time));
    std::tm parts{};
    // The broken-down time is taken in UTC so that the expression does not depend on the local
    // time zone.
    gmtime_r(&seconds, &parts);
    char text[64];
    // strftime returns 0 when the text does not fit; with a four-digit year the expression is 23
    // characters, well within 64.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string(text, length);
}

} // namespace pelimor::platform
