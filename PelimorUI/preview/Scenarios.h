#pragma once
// The made-up states the render modes draw: the panel's ("menu-" + name + ".png") and the main
// window's ("window-" + name + ".png"). The samples share one small cast of agents, projects,
// terminals and questions.
//
// Plain data, built afresh on every call relative to `now`, except the sample log, which sits at
// 21:00 of `now`'s day in `calendar`.

#include "PelimorApp/AppModel.h"
#include "PelimorApp/SettingsTab.h"
#include "PelimorCore/util/Calendar.h"
#include "PelimorUI/preview/PreviewStage.h"

#include <optional>
#include <string>
#include <vector>

namespace pelimor {

struct Scenarios {
    Scenarios() = delete;

    struct Menu {
        std::string name;
        PreviewStage::State state;
    };
    struct Window {
        std::string name;
        PreviewStage::State state;
        SettingsTab tab;
    };

    /// The panel's 19 states, in the order they are drawn.
    static std::vector<Menu> menus(Date now);
    /// The main window's 6 states, each with the tab it shows.
    static std::vector<Window> windows(Date now, const Calendar &calendar);

    /// Four agents at work, waiting, finished and closed.
    static std::vector<AgentOverviewRow> working(Date now);
    /// Eight entries of one evening with the lid closed for a while, from 21:00 of `now`'s day.
    static std::vector<ActivityEntry> sampleLog(Date now, const Calendar &calendar);
    /// Two agents' work while the lid was closed for 2 h 14 min, opened two minutes ago.
    static std::optional<LidSummary> lidSummary(Date now);

    /// The same state as the app-store edition can show it: lid open, no lid summary, and no log
    /// entries about the lid.
    static PreviewStage::State forAppStore(PreviewStage::State state);
};

} // namespace pelimor
