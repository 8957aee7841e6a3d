#pragma once
// Agent mode's half of the KEEP AWAKE card: the mode's switch and, while the mode is on, what the user
// needs to know about the agents: at most one note (a safety stop or a pause, else an agent waiting for
// the user, else a stalled one), at most one reminder (unfinished finishing steps, or agents found but
// not connected), and the list of agents, the active ones unless all are asked for, each with a menu
// on a secondary click. While no agent is connected the connect card stands in for all three.
//
// Rebuilt from the controller whenever what it shows changes while it is shown; a change while it is
// hidden (the panel closed, another tab open) only marks it stale, and it is rebuilt when shown
// again. Its only state is whether all rows are shown.

#include "PelimorApp/SettingsTab.h"
#include "PelimorCore/AgentOverview.h"
#include "PelimorUI/kit/Color.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace pelimor {

class AppModel;
class ModeRow;
class WindowRequests;

class AgentSection : public QWidget {
    Q_OBJECT
public:
    AgentSection(AppModel &model, WindowRequests *windows, QWidget *parent = nullptr);

    /// The sentence of the safety-stop note for the controller's current decision.
    static QString safetyText(const AppModel &model);
    /// The reminder of unfinished finishing steps or of agents found but not connected; none when
    /// there is nothing to remind of.
    static std::optional<QString> agentsReminder(const AppModel &model);
    /// The rows that count as active (working, needing the user, at a usage limit, stalled).
    static std::vector<AgentOverviewRow> active(const std::vector<AgentOverviewRow> &rows);

    /// The menu a secondary click on `row` opens.
    std::unique_ptr<QMenu> rowMenu(const AgentOverviewRow &row);

    ModeRow *row() const { return row_; }
    bool showAll() const { return showAll_; }
    void setShowAll(bool showAll);

    /// Rebuilds the section if something changed while it was hidden: for a host that measures it
    /// before showing it.
    void bringUpToDate();
    /// Whether a change while hidden is still to be shown.
    bool isStale() const { return stale_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    /// What the controller shows changed: rebuilt now if shown, else marked stale.
    void changed();
    void rebuild();
    void openTab(SettingsTab tab);
    QWidget *noteBlock(QWidget *parent);
    QWidget *reminderBlock(QWidget *parent);
    /// Adds the list of agents to the controls.
    void addList();

    AppModel &model_;
    WindowRequests *windows_;
    bool showAll_ = false;
    bool stale_ = false;
    QVBoxLayout *column_ = nullptr;
    ModeRow *row_ = nullptr;
    // While the mode is on, the controls' layout under the row and the widgets in it, all children
    // of this section. Guarded: a widget may already be gone when the controls are rebuilt.
    QVBoxLayout *controls_ = nullptr;
    std::vector<QPointer<QWidget>> controlWidgets_;
};

} // namespace pelimor
