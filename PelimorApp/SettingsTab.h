#pragma once
// The main window's tabs.

#include <optional>
#include <string_view>

namespace pelimor {

enum class SettingsTab { home, agents, activity, lidClosed, general };

/// The case name ("lidClosed"), as the relaunch record stores it.
std::string_view rawValue(SettingsTab tab);
/// None for any other text.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw);
/// The sidebar's title: "Home", "Agents", "Activity", "Lid closed", "Settings".
std::string_view title(SettingsTab tab);

} // namespace pelimor
