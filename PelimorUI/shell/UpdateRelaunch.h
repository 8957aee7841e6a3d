#pragma once
// The record that lets the first launch after an update reopen the main window on the tab that was
// open when the previous version quit. It is written at every quit and consumed at every launch, so
// a plain quit and relaunch of the same version finds it, removes it and reopens nothing.
//
// Stored under "windowAtLastQuit" as {"tab": the tab's raw value or "", "version": the version text}.

#include "PelimorApp/SettingsTab.h"

#include <optional>
#include <string>

namespace pelimor {

class SettingsStore;

struct UpdateRelaunch {
    UpdateRelaunch() = delete;

    static constexpr const char *key = "windowAtLastQuit";

    /// "<short version> (<build>)"; a part that is missing reads "?".
    static std::string versionText(const std::optional<std::string> &shortVersion,
                                   const std::optional<std::string> &build);
    /// This build's version text.
    static std::string currentVersion();

    /// Writes the record: the tab, or "" when no main window was open.
    static void remember(std::optional<SettingsTab> windowOpenOn, const std::string &version,
                         SettingsStore &defaults);
    /// Reads and removes the record; the tab to reopen only when it was written by another version.
    static std::optional<SettingsTab> consume(const std::string &version, SettingsStore &defaults);
};

} // namespace pelimor
