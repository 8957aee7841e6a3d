#pragma once
// One line of the agent list: the agent's tile and name, where it runs, what it last did and how long
// ago, and its status dot. A closed session's row is drawn faded. The age refreshes itself every 5 s;
// everything else changes only when the list is rebuilt from a new pass.

#include "PelimorCore/AgentOverview.h"
#include "PelimorCore/util/Date.h"

#include <QTimer>
#include <QWidget>
#include <optional>

namespace pelimor {

class AppModel;
class PanelText;

class AgentRow : public QWidget {
    Q_OBJECT
public:
    /// `model` gives the time the ages are counted to: its own clock, also in a staged preview, whose
    /// rows are dated from that clock rather than from the frozen time of day it shows.
    AgentRow(AgentOverviewRow row, const AppModel &model, QWidget *parent = nullptr);

    const AgentOverviewRow &row() const { return row_; }

    /// Where the agent runs: host application and project, joined with " · "; none without either.
    static std::optional<QString> placeLine(const AgentOverviewRow &row);
    /// The age suffix of the activity text at `now` (" · 5 min ago"), or "" without a time or for a
    /// closed session.
    static QString ago(const AgentOverviewRow &row, Date now);

    /// The activity line as shown now; none without an activity.
    std::optional<QString> activityText() const;

    /// Redraws the activity line with the current time; the 5-s schedule calls it.
    void refreshAge();

    static constexpr qreal closedOpacity = 0.55;

private:
    AgentOverviewRow row_;
    const AppModel &model_;
    PanelText *activity_ = nullptr;
    QTimer tick_;
};

} // namespace pelimor
