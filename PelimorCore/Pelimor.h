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

    /// The hook listener's port: "PELIMOR_HOOK_PORT" when it holds a port above 1023, else 47823.
    /// Read once per process; later changes of the environment have no effect.
    static std::uint16_t hookPort();

    /// The port rule on one value of the environment variable (none when it is unset).
    static std::uint16_t hookPort(std::optional<std::string_view> environmentValue);

    /// "http://127.0.0.1:<port>/hook/<raw value>".
    static std::string hookURL(AgentKind agent);
};

struct HelperConfig {
    static constexpr std::string_view version = "0.3.0";
    static constexpr TimeInterval heartbeatTimeout = 30;
    /// Owner of the helper's wake events; the same text as the bundle identifier, kept apart on purpose.
    static constexpr std::string_view wakeEventID = "studio.marblequiver.pelimor";
};

} // namespace pelimor
