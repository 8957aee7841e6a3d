#pragma once
// The recent past in three figures for the Home tab: time kept awake, finished turns, agents.

#include "PelimorCore/ActivityEntry.h"
#include "PelimorCore/RunRecord.h"
#include "PelimorCore/util/Date.h"

#include <vector>

namespace pelimor {

struct WeekStats {
    double awakeSeconds = 0;
    int runs = 0;
    int agents = 0;

    /// At least a minute awake, or at least one finished turn.
    bool isWorthShowing() const { return awakeSeconds >= 60 || runs > 0; }

    /// Figures for the `days` days up to `now`. `log` is in log order (oldest first): a kept-awake
    /// entry opens a span and an entry that ends keeping awake closes it; a span still open counts up
    /// to `now`. Runs count when they ended at or after the window's start.
    static WeekStats compute(const std::vector<RunRecord> &runs, const std::vector<ActivityEntry> &log,
                             Date now, int days);

    bool operator==(const WeekStats &) const = default;
};

} // namespace pelimor
