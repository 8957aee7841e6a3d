#pragma once
// Constants shared by the application, the hook tool and the helper daemon.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct Pelimor {
    static constexpr std::string_view bundleID = "studio.marblequiver.pelimor";
    static constexpr std::string_view appGroup = "K7R2XW4N9P.studio.marblequiver.pelimor";
    static constexpr std::string_view helperLabel = "studio.marblequiver.pelimor.helper";
    static constexpr std::string_view helperPlistName = "studio.marblequiver.pelimor.helper.plist";
    static constexpr std::string_view hookHost = "127.0.0.1";
    static constexpr std::string_view hookMarker = "pelimor-hook";
    static constexpr std::uint16_t defaultHookPort = 47823;

    /// The real user's home folder, from the password database; computed on every read.
    static std::filesystem::path realHomeDirectory();

    /// The hook listener's port: 47823 when "PELIMOR_HOOK_PORT" is unset or empty, the port it
    /// holds when that is a decimal number from 1024 to 65535, and none for any other value. A value
    /// that is no such port is reported, never replaced by 47823: the application and the hook tool
    /// each read their own environment, and a quiet fallback in one would leave them on different
    /// ports without a word. Read once per process; later changes of the environment have no effect.
    static std::optional<std::uint16_t> hookPort();

    /// The port rule on one value of the environment variable (none when it is unset).
    static std::optional<std::uint16_t> hookPort(std::optional<std::string_view> environmentValue);

    /// What is wrong with the process's "PELIMOR_HOOK_PORT": none when `hookPort()` gives a port.
    static std::optional<std::string> hookPortProblem();
    /// The words for a value that is no port: the variable, the value as given (quoted, cut short
    /// and with control characters shown as "?"), and the ports that are allowed.
    static std::string hookPortProblem(std::string_view environmentValue);

    /// "http://127.0.0.1:<port>/hook/<raw value>".
    static std::string hookURL(AgentKind agent, std::uint16_t port);
};

struct HelperConfig {
    static constexpr std::string_view version = "0.3.0";
    static constexpr TimeInterval heartbeatTimeout = 30;
    /// Owner of the helper's wake events; the same text as the bundle identifier, kept apart on purpose.
    static constexpr std::string_view wakeEventID = "studio.marblequiver.pelimor";
};

} // namespace pelimor
