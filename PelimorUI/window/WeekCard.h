#pragma once
// The Home tab's figures of the last seven days: time kept awake, finished runs, agents.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorCore/WeekStats.h"
#endif
#include "PelimorUI/kit/Card.h"

namespace pelimor {

class ThemedText;

class WeekCard : public Card {
    Q_OBJECT
public:
    explicit WeekCard(QWidget *parent = nullptr);

    /// Value and caption of each tile, left to right.
    struct Tile {
        QString value;
        QString caption;
        bool operator==(const Tile &) const = default;
    };
    static std::array<Tile, 3> tiles(const WeekStats &stats);

    void setStats(const WeekStats &stats);
    const WeekStats &stats() const { return stats_; }

private:
    WeekStats stats_;
    std::array<std::pair<ThemedText *, ThemedText *>, 3> texts_{};
};

} // namespace pelimor
