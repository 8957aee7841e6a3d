#pragma once
// What the controller's tests of the agents' hooks share to look at and stand in for the agents'
// own files: the installer as the controller builds it, Codex's record of the user's approval of
// our entries, and a file's modification date set as a write at that moment would leave it.

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentSetupGuide.h"
#include "PelimorCore/CodexHookTrust.h"
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/time.h>

namespace pelimor::testing {

/// The installer as the controller builds it, to look at the agent's file.
inline AgentHookInstaller installerOf(AppHarness &h, AgentKind agent) {
    for (auto &installer : AgentHookInstaller::all(h.services().hookToolPath.string(), h.home())) {
        if (installer.agent == agent) {
            return installer;
        }
    }
    throw std::logic_error("no installer for the agent");
}

/// Codex's config.toml as it stands once the user approved each of `codex`'s entries as its file
/// holds them now, each with the hash Codex records.
inline std::string codexApprovals(const AgentHookInstaller &codex) {
    const nlohmann::json table = codex.load().value("hooks", nlohmann::json::object());
    std::string config;
    for (const auto &position : codex.ourPositions()) {
        const auto hash = CodexHookTrust::trustedHash(
            position.event, table.at(position.event).at(position.group), position.hook);
        if (!hash) {
            throw std::logic_error("Codex could not approve our entry");
        }
        config += "[hooks.state.\"" + AgentSetupGuide::codexStateKey(codex, position) +
                  "\"]\ntrusted_hash = \"" + *hash + "\"\n";
    }
    return config;
}

inline void setModificationDate(const std::filesystem::path &file, Date date) {
    const auto seconds = static_cast<time_t>(date.secondsSince1970);
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

} // namespace pelimor::testing
