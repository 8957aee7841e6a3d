#include "PelimorCore/ProcessIdentity.h"

#include <charconv>
#include <limits>

namespace pelimor {
namespace {

// Decimal digits only, the whole piece, no sign and no leading blank: a value we wrote ourselves.
template <typename Number> std::optional<Number> decimal(std::string_view text) {
    if (text.empty() || text.size() > 20 || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string ProcessIdentity::headerValue() const {
    return std::to_string(pid) + "/" + std::to_string(startTicks) + "/" + std::to_string(pidNamespace);
}

std::optional<ProcessIdentity> ProcessIdentity::fromHeaderValue(std::string_view value) {
    const std::size_t first = value.find('/');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = value.find('/', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const auto pid = decimal<platform::ProcessID>(value.substr(0, first));
    const auto ticks = decimal<std::uint64_t>(value.substr(first + 1, second - first - 1));
    const auto pidNamespace = decimal<std::uint64_t>(value.substr(second + 1));
    if (!pid || !ticks || !pidNamespace || *pid <= 1) {
        return std::nullopt;
    }
    return ProcessIdentity{*pid, *ticks, *pidNamespace};
}

std::optional<ProcessIdentity> ProcessIdentity::read(const platform::ProcessTable &table,
                                                     platform::ProcessID pid, std::uint64_t pidNamespace) {
    const std::optional<platform::ProcessStatus> status = table.status(pid);
    if (!status || !status->startTicks) {
        return std::nullopt;
    }
    return ProcessIdentity{pid, *status->startTicks, pidNamespace};
}

ProcessIdentity::Presence ProcessIdentity::presence(const platform::ProcessTable &table,
                                                    const std::function<bool(platform::ProcessID)> &isGone,
                                                    std::optional<std::uint64_t> ownNamespace) const {
    // Identifiers of another namespace name other processes here, or none at all.
    if (!ownNamespace || *ownNamespace != pidNamespace || pid <= 1) {
        return Presence::unknown;
    }
    if (const std::optional<platform::ProcessStatus> status = table.status(pid);
        status && status->startTicks) {
        // A zombie has ended; its entry stays only until its parent collects it, which a hung
        // or careless parent may never do.
        return *status->startTicks == startTicks && !status->zombie ? Presence::alive : Presence::gone;
    }
    // Unreadable: ended, or hidden from us (another user's under a restricted /proc). Only the
    // system's word that no such process exists counts.
    return isGone && isGone(pid) ? Presence::gone : Presence::unknown;
}

} // namespace pelimor
