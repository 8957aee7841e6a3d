// pelimor-helper: the privileged helper daemon, started on demand by the system bus.
//
// What a build fixes: PELIMOR_HELPER_TEAM_ID (empty: serve nobody), PELIMOR_HELPER_CLIENT_EXECUTABLE.
// A test build (PELIMOR_HELPER_TEST_BUILD) also takes --lease-seconds=S and --watchdog-seconds=S,
// echoes its log lines to standard error and, with PELIMOR_HELPER_TEST_ANY_OWNER, admits a client
// executable that is not root's. None of that exists in an installed helper.

#include "helper-daemon/HelperDaemon.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <syslog.h>

#ifndef PELIMOR_HELPER_TEST_BUILD
#define PELIMOR_HELPER_TEST_BUILD 0
#endif
#ifndef PELIMOR_HELPER_TEST_ANY_OWNER
#define PELIMOR_HELPER_TEST_ANY_OWNER 0
#endif

namespace {

/// The team identifier this build carries, or none.
std::optional<std::string> ownTeamIdentifier() {
    constexpr std::string_view built = PELIMOR_HELPER_TEAM_ID;
    return built.empty() ? std::nullopt : std::optional<std::string>(built);
}

#if PELIMOR_HELPER_TEST_BUILD
std::optional<double> secondsOption(std::string_view argument, std::string_view name) {
    if (!argument.starts_with(name)) {
        return std::nullopt;
    }
    char *end = nullptr;
    const std::string text(argument.substr(name.size()));
    const double value = std::strtod(text.c_str(), &end);
    return (end != text.c_str() && *end == '\0' && value > 0) ? std::optional(value) : std::nullopt;
}
#endif

} // namespace

int main(int argc, char **argv) {
    using namespace pelimor::helper;
    HelperDaemonSettings settings;
    settings.teamID = ownTeamIdentifier();
    settings.clientExecutable = PELIMOR_HELPER_CLIENT_EXECUTABLE;
    settings.clientMustBeRootOwned = !PELIMOR_HELPER_TEST_ANY_OWNER;

    for (int i = 1; i < argc; ++i) {
#if PELIMOR_HELPER_TEST_BUILD
        const std::string_view argument = argv[i];
        if (auto seconds = secondsOption(argument, "--lease-seconds=")) {
            settings.timing.heartbeatTimeout = *seconds;
            continue;
        }
        if (auto seconds = secondsOption(argument, "--watchdog-seconds=")) {
            settings.timing.watchdogPeriod = *seconds;
            continue;
        }
#endif
        std::fprintf(stderr, "pelimor-helper: unknown argument %s\n", argv[i]);
        return 64;
    }

    openlog("pelimor-helper", LOG_PID | (PELIMOR_HELPER_TEST_BUILD ? LOG_PERROR : 0), LOG_DAEMON);
    return runHelperDaemon(settings);
}
