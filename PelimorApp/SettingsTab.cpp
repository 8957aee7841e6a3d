/*
 * Maps each settings tab to its stored raw name and its sidebar title through one constant table.
 */
#include "PelimorApp/SettingsTab.h"

#include <array>

namespace pelimor {

namespace {

struct Row {
    SettingsTab tab;
    std::string_view raw;
    std::string_view title;
};

constexpr std::array<Row, 5> table = {{
    {SettingsTab::home, "home", "Home"},
    {SettingsTab::agents, "agents", "Agents"},
    {SettingsTab::activity, "activity", "Activity"},
    {SettingsTab::lidClosed, "lidClosed", "Lid closed"},
    {SettingsTab::general, "general", "Settings"},
}};

// The enumerator's value indexes the table, so the rows must stay in the enum's declaration order.
const Row &row(SettingsTab tab) {
    return table[static_cast<std::size_t>(tab)];
}

} // namespace

std::string_view rawValue(SettingsTab tab) {
    return row(tab).raw;
}

// A linear search that matches exact case only: "LidClosed" or "lid closed" gives none.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw) {
    for (const Row &entry : table) {
        if (entry.raw == raw) {
            return entry.tab;
        }
    }
    return std::nullopt;
}

std::string_view title(SettingsTab tab) {
    return row(tab).title;
}

} // namespace pelimor
