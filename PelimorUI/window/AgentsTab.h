#pragma once
// The Agents tab: every agent the system knows, in sections by how far it is connected: finishing
// steps still to do, hooks left behind by agents that are gone, the connected agents with their
// options, the agents found here that are not connected yet, the agents without hooks that are
// tracked from their activity, and, folded away, every other supported agent.
//
// Everything shown is worked out from the controller each time the tab is drawn; the one state of
// its own is whether the other agents are unfolded. Every action goes to the controller at once.

#include "PelimorApp/AppModel.h"
#include "PelimorCore/AgentKind.h"
#include "PelimorUI/kit/Binding.h"
#include "PelimorUI/window/FormPage.h"

#include <vector>

namespace pelimor {

class FormSection;

class AgentsTab : public FormPage {
    Q_OBJECT
public:
    AgentsTab(AppModel &model, QWidget *parent = nullptr);

    /// Hooks written, agent gone, in the order of the hook rows.
    std::vector<AppModel::AgentHookRow> orphaned() const;
    /// Installed and detected, with no finishing steps pending.
    std::vector<AppModel::AgentHookRow> connected() const;
    /// Not installed and not connectable.
    std::vector<AppModel::AgentHookRow> notInstalled() const;
    /// The agents without hooks, judged from their activity; none in the app-store edition.
    std::vector<AgentKind> watchedAgents() const;
    /// The watched agents with a running process in the last scan.
    std::vector<AgentKind> runningWatched() const;
    /// The detail sentence of a connected agent's row.
    QString connectedDetail(AgentKind agent) const;
    /// True while `agent` may keep the computer awake; writing changes only the controller's
    /// `noWakeAgents`.
    Binding<bool> wakeBinding(AgentKind agent) const;

    bool showOthers() const { return showOthers_; }
    void setShowOthers(bool show);

    /// The sections shown now, in order, by title ("" for the untitled one).
    QStringList sectionTitles() const;
    /// The section with that title; none when it is not shown.
    FormSection *section(const QString &title) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void rebuildIfProcessesMoved();

    AppModel &model_;
    bool showOthers_ = false;
    QWidget *content_ = nullptr;
    std::vector<FormSection *> sections_;
    std::vector<AgentKind> shownRunning_;
};

} // namespace pelimor
