#pragma once
// One agent in the Agents tab: its tile, its name over an optional detail, its status dot with a
// label, and a trailing control (a button, an options menu, or nothing). The status chooses only
// the dot's colour; the label says the words.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentOverview.h"

#include <QWidget>
#include <optional>

namespace pelimor {

class StatusDot;

class AgentStatusRow : public QWidget {
    Q_OBJECT
public:
    /// The row takes `control` (may be null) as its child.
    AgentStatusRow(AgentKind agent, const std::optional<QString> &detail, AgentStatus status,
                   const QString &label, QWidget *control, QWidget *parent = nullptr);

    static constexpr int spacing = 10;
    static constexpr int minimumGap = 12;

    AgentKind agent() const { return agent_; }
    StatusDot *dot() const { return dot_; }
    /// The detail as shown; empty without one.
    QString detail() const { return detail_; }
    QWidget *control() const { return control_; }

private:
    AgentKind agent_;
    QString detail_;
    StatusDot *dot_;
    QWidget *control_;
};

} // namespace pelimor
