/*
 * Builds the Agents tab as a stack of form sections, torn down and rebuilt whole from the app
 * model whenever one of six model signals fires, and after an evaluation pass if the set of
 * running watched agents has changed. The helper queries sort the model's hook rows and processes
 * into the sections, and `rebuild` lays them out in a fixed order, wiring each button straight
 * back to a model call. Apart from its widgets, the tab keeps only `showOthers_`, the last running
 * set and the list of sections. Keyboard focus is carried across each rebuild by accessible name,
 * else by position among the tab stops.
 */
#include "PelimorUI/window/AgentsTab.h"

#include "PelimorUI/kit/AgentTile.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/OptionsMenuButton.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/SetupStepList.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/StepButton.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/AgentStatusRow.h"
#include "PelimorUI/window/FormSection.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/LabeledText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace pelimor {

namespace {

QString nameOf(AgentKind agent) {
    return fromCore(displayName(agent));
}

/// The widgets under `root` that the Tab key stops at, in the order they were made.
std::vector<QWidget *> tabStops(QWidget *root) {
    std::vector<QWidget *> stops;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Only enabled widgets shown under `root` that accept Tab focus count, so the rows folded
        // away and disabled option menus are left out, as a Tab press would leave them out.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root)) {
            stops.push_back(w);
        }
    }
    return stops;
}

/// Whether the controller is writing (`connecting`) or removing the agent's hooks right now.
bool atWork(const AppModel &model, AgentKind agent, AppModel::HookWork work) {
    // The model reports one job per agent, so an agent being connected is not also at work
    // disconnecting.
    return model.hookWorkOf(agent) == work;
}

bool contains(const std::vector<AgentKind> &agents, AgentKind agent) {
    return std::ranges::find(agents, agent) != agents.end();
}

/// The fold of the other supported agents: its label and a chevron that turns down when unfolded.
/// The whole row takes the click.
class Disclosure final : public QAbstractButton {
public:
    // `open_` is fixed for the widget's life: each toggle rebuilds the tab, which makes a new fold
    // with the new state.
    Disclosure(bool open, QWidget *parent) : QAbstractButton(parent), open_(open) {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new LabeledText("Other supported agents",
                                        "Install or start one and it shows up above",
                                        FormStyle::platformSecondary, this),
                        1);
        // The spacing reserves the empty trailing slot that `paintEvent` draws the chevron into.
        line->addSpacing(chevronSlot);
        setAccessibleName("Other supported agents");
        // Tab focus only, so a mouse click toggles the fold without moving the keyboard focus onto
        // it.
        setFocusPolicy(Qt::TabFocus);
        setCheckable(true);
        setChecked(open);
        setCursor(Qt::PointingHandCursor);
    }

    static constexpr int chevronSide = 12;
    /// The chevron's place at the trailing edge, with room around it for the focus ring.
    static constexpr int chevronSlot = 20;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A row 40 pixels tall puts the 20-pixel slot at y = 10; the inset (20 - 12) / 2 = 4
        // leaves a 12-pixel chevron centred in it.
        const QRectF slot(width() - chevronSlot, (height() - chevronSlot) / 2.0, chevronSlot, chevronSlot);
        const qreal inset = (chevronSlot - chevronSide) / 2.0;
        SystemSymbol::paint(p, open_ ? u"chevron.down" : u"chevron.right",
                            slot.adjusted(inset, inset, -inset, -inset),
                            FormStyle::platformSecondary.in(this), QFont::DemiBold);
        if (hasFocus()) {
            // The keyboard's place: the kit's accent ring, around the chevron that says what a
            // press does.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Theme::focusRing(this), 2));
            // The 1-pixel inset keeps the 2-pixel pen inside the slot.
            p.drawRoundedRect(slot.adjusted(1, 1, -1, -1), 5, 5);
        }
    }

private:
    bool open_;
};

} // namespace

AgentsTab::AgentsTab(AppModel &model, QWidget *parent) : FormPage(parent), model_(model) {
    // Each of these signals rebuilds the whole tab; none updates a row in place.
    for (auto changed :
         {&AppModel::hookRowsChanged, &AppModel::setupStatusChanged, &AppModel::verifiedAgentsChanged,
          &AppModel::setupDismissedChanged, &AppModel::noWakeAgentsChanged, &AppModel::hookWorkChanged}) {
        connect(&model, changed, this, &AgentsTab::rebuild);
    }
    // The process scan is not announced; a watched agent that starts or stops moves at the next
    // pass after it.
    connect(&model, &AppModel::evaluated, this, &AgentsTab::rebuildIfProcessesMoved);
    rebuild();
}

// Installed hooks whose agent is not detected on this computer.
std::vector<AppModel::AgentHookRow> AgentsTab::orphaned() const {
    std::vector<AppModel::AgentHookRow> rows;
    std::ranges::copy_if(model_.hookRows(), std::back_inserter(rows),
                         [](const AppModel::AgentHookRow &row) { return row.installed && !row.detected; });
    return rows;
}

// Installed and detected, less the agents that still have setup steps pending, which appear under
// "Finish connecting" instead.
std::vector<AppModel::AgentHookRow> AgentsTab::connected() const {
    const std::vector<AppModel::PendingSetup> pending = model_.pendingSetup();
    std::vector<AppModel::AgentHookRow> rows;
    for (const AppModel::AgentHookRow &row : model_.hookRows()) {
        const bool waiting = std::ranges::any_of(
            pending, [&](const AppModel::PendingSetup &entry) { return entry.agent == row.agent; });
        if (row.installed && row.detected && !waiting) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Not installed and not offered for connecting, so each agent lands in one section at most: these
// go into the fold.
std::vector<AppModel::AgentHookRow> AgentsTab::notInstalled() const {
    const std::vector<AppModel::AgentHookRow> connectable = model_.connectableRows();
    std::vector<AppModel::AgentHookRow> rows;
    for (const AppModel::AgentHookRow &row : model_.hookRows()) {
        const bool offered = std::ranges::any_of(
            connectable, [&](const AppModel::AgentHookRow &entry) { return entry.agent == row.agent; });
        if (!row.installed && !offered) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<AgentKind> AgentsTab::watchedAgents() const {
    std::vector<AgentKind> agents;
    // The app-store edition watches no processes, so the "Tracked from activity" section is left
    // out and the fold lists only agents with hooks.
    if (model_.edition() == Edition::appStore) {
        return agents;
    }
    // Agents without hooks are the ones judged from their processes.
    std::ranges::copy_if(allAgentKinds, std::back_inserter(agents),
                         [](AgentKind agent) { return !hasHooks(agent); });
    return agents;
}

std::vector<AgentKind> AgentsTab::runningWatched() const {
    std::vector<AgentKind> agents;
    // The order follows `watchedAgents`, so comparing two results in `rebuildIfProcessesMoved`
    // sees only a change of membership.
    for (AgentKind agent : watchedAgents()) {
        if (std::ranges::any_of(model_.processes(),
                                [agent](const AgentProcess &process) { return process.agent == agent; })) {
            agents.push_back(agent);
        }
    }
    return agents;
}

QString AgentsTab::connectedDetail(AgentKind agent) const {
    const auto &rows = model_.hookRows();
    const auto row = std::ranges::find_if(rows, [agent](const auto &entry) { return entry.agent == agent; });
    // The checks run in order and the first match wins: missing tool, then waking turned off, then
    // confirmed hooks, then not yet heard from.
    if (row != rows.end() && row->toolMissing) {
        // Whatever an earlier event confirmed, nothing reaches Pelimor through these hooks now.
        return "Its hooks run a copy of Pelimor that is no longer there, so Pelimor hears nothing from "
               "it. Disconnect it and connect it again.";
    }
    if (model_.noWakeAgents().contains(agent)) {
        return "Still tracked and shown, but never keeps the computer awake. Turn it back on from this menu.";
    }
    if (model_.hooksConfirmed(agent)) {
        return "Hooks are working. Pelimor sees exactly when it's working, waiting on you or done.";
    }
    return "Ready. Pelimor confirms the hooks the next time " + nameOf(agent) + " runs.";
}

Binding<bool> AgentsTab::wakeBinding(AgentKind agent) const {
    AppModel *model = &model_;
    // The getter reads whether the agent is outside the no-wake set; the setter copies the set,
    // adds or removes the agent and writes the whole set back through `setNoWakeAgents`.
    return {[model, agent] { return !model->noWakeAgents().contains(agent); },
            [model, agent](bool wakes) {
                std::set<AgentKind> agents = model->noWakeAgents();
                if (wakes) {
                    agents.erase(agent);
                } else {
                    agents.insert(agent);
                }
                model->setNoWakeAgents(std::move(agents));
            }};
}

void AgentsTab::setShowOthers(bool show) {
    // An unchanged state returns early, sparing a rebuild.
    if (showOthers_ == show) {
        return;
    }
    showOthers_ = show;
    rebuild();
}

QStringList AgentsTab::sectionTitles() const {
    QStringList titles;
    for (const FormSection *section : sections_) {
        // An untitled section, such as the fold, gives an empty string, so the list stays one
        // entry per section.
        titles << (section->title() != nullptr ? section->title()->text() : QString());
    }
    return titles;
}

// The first section whose title matches wins, so an empty title finds the first untitled section.
FormSection *AgentsTab::section(const QString &title) const {
    for (FormSection *section : sections_) {
        const QString own = section->title() != nullptr ? section->title()->text() : QString();
        if (own == title) {
            return section;
        }
    }
    return nullptr;
}

void AgentsTab::showEvent(QShowEvent *event) {
    FormPage::showEvent(event);
    // Spontaneous shows come from the window system, such as a window being restored; only shows
    // the application itself triggers read the hooks again.
    if (!event->spontaneous()) {
        // Each appearance reads the agents' hooks afresh.
        model_.refreshInstallState();
    }
}

void AgentsTab::rebuildIfProcessesMoved() {
    // A rebuild happens only when the running watched agents differ from those last shown, so each
    // evaluation pass does not rebuild the tab.
    if (runningWatched() != shownRunning_) {
        rebuild();
    }
}

void AgentsTab::rebuild() {
    // The keyboard's place survives the rebuild: the same control in the new rows takes the focus
    // (by its name, else by its place among the stops), so Space on the fold or a change the
    // controller publishes does not send it elsewhere in the window.
    std::optional<std::pair<QString, std::size_t>> focused;
    if (content_ != nullptr && content_->isAncestorOf(QApplication::focusWidget())) {
        const std::vector<QWidget *> stops = tabStops(content_);
        const auto at = std::ranges::find(stops, QApplication::focusWidget());
        if (at != stops.end()) {
            // Both the name and the index are kept, so the match afterwards can fall back from one
            // to the other.
            focused.emplace((*at)->accessibleName(), static_cast<std::size_t>(at - stops.begin()));
        }
    }
    // The old rows may be in the middle of handling the click that led here, so they go later.
    if (content_ != nullptr) {
        // Hidden and taken out of the layout at once, so the old rows neither paint nor take space
        // while they wait for deletion.
        content_->hide();
        column()->removeWidget(content_);
        content_->deleteLater();
    }
    // The old section pointers go before new ones are added, so `sections_` never mixes old and
    // new.
    sections_.clear();
    content_ = new QWidget(this);
    auto *sections = new QVBoxLayout(content_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(FormStyle::sectionSpacing);
    // `add` keeps the layout and `sections_` in step, so `sectionTitles` reads the sections in
    // screen order.
    const auto add = [&](FormSection *section) {
        sections->addWidget(section);
        sections_.push_back(section);
    };
    const bool appStore = model_.edition() == Edition::appStore;
    const Color secondary = FormStyle::platformSecondary;

    // 1. Finishing steps.
    const std::vector<AppModel::PendingSetup> pending = model_.pendingSetup();
    if (!pending.empty()) {
        auto *section = new FormSection("Finish connecting", content_);
        for (const AppModel::PendingSetup &entry : pending) {
            auto *block = new QWidget;
            auto *column = new QVBoxLayout(block);
            column->setContentsMargins(0, 4, 0, 4);
            column->setSpacing(10);
            auto *head = new QHBoxLayout;
            head->setSpacing(10);
            head->addWidget(new AgentTile(entry.agent, block));
            head->addWidget(new ThemedText(nameOf(entry.agent), FormStyle::body(QFont::DemiBold), Theme::ink,
                                           ThemedText::Shape::line, block));
            head->addStretch(1);
            // Every pending agent shows the same needs-you dot; the step list says what is left.
            head->addWidget(new StatusDot(AgentStatus::needsYou, QString("Needs a step"), block));
            column->addLayout(head);
            column->addWidget(new SetupStepList(entry.steps, block));
            auto *foot = new QHBoxLayout;
            foot->addWidget(new ThemedText("Pelimor checks these for you and ticks them off.",
                                           FormStyle::caption(), secondary, ThemedText::Shape::wrap, block),
                            1);
            auto *hide = new TextButton("Hide", FormStyle::caption(), secondary, block);
            hide->setToolTip("Hide these steps if Pelimor can't tell they're done");
            const AgentKind agent = entry.agent;
            // Hiding adds the agent to the dismissed set, writes the whole set back and saves the
            // setup state.
            connect(hide, &QAbstractButton::clicked, this, [this, agent] {
                std::set<AgentKind> dismissed = model_.setupDismissed();
                dismissed.insert(agent);
                model_.setSetupDismissed(std::move(dismissed));
                model_.saveSetupState();
            });
            foot->addItem(hide->layoutItem());
            column->addLayout(foot);
            section->addRow(block);
        }
        add(section);
    }

    // 2. Hooks without an agent.
    const std::vector<AppModel::AgentHookRow> gone = orphaned();
    if (!gone.empty()) {
        auto *section = new FormSection("Hooks without an agent", content_);
        for (const AppModel::AgentHookRow &row : gone) {
            const AgentKind agent = row.agent;
            auto *remove = new StepButton("Remove hooks", "Removing…");
            // The button shows its working text while the model reports this agent disconnecting;
            // `hookWorkChanged` rebuilds the tab, which keeps that state current.
            remove->setWorking(atWork(model_, agent, AppModel::HookWork::disconnecting));
            connect(remove, &QAbstractButton::clicked, this, [this, agent] { model_.disconnect(agent); });
            section->addRow(new AgentStatusRow(agent,
                                               nameOf(agent) +
                                                   " isn't installed on this computer, but Pelimor's hooks "
                                                   "are still in " +
                                                   QString::fromStdString(row.configPath) +
                                                   ". Nothing will run them.",
                                               AgentStatus::closed, "Not installed", remove));
        }
        add(section);
    }

    // 3. Connected.
    const std::vector<AppModel::AgentHookRow> linked = connected();
    if (!linked.empty()) {
        auto *section = new FormSection("Connected", content_);
        for (const AppModel::AgentHookRow &row : linked) {
            const AgentKind agent = row.agent;
            const bool verified = model_.hooksConfirmed(agent);
            const bool tracked = model_.noWakeAgents().contains(agent);
            const bool leaving = atWork(model_, agent, AppModel::HookWork::disconnecting);
            // The first true case picks the label: an agent both disconnecting and tracked only
            // reads "Disconnecting…".
            const QString label = leaving    ? "Disconnecting…"
                                  : tracked  ? "Tracked only"
                                  : verified ? "Connected"
                                             : "Connected, not heard from yet";
            auto *options = new OptionsMenuButton(
                "Options for " + nameOf(agent),
                {OptionsMenuButton::Item::toggle("Keep the computer awake for " + nameOf(agent),
                                                 wakeBinding(agent)),
                 OptionsMenuButton::Item::action("Show hooks file in file manager",
                                                 [this, agent] { model_.revealHooksFile(agent); }),
                 OptionsMenuButton::Item::divider(),
                 OptionsMenuButton::Item::action("Disconnect " + nameOf(agent),
                                                 [this, agent] { model_.disconnect(agent); })});
            // Its hooks are on their way out: nothing to choose until they are gone.
            options->setEnabled(!leaving);
            // The dot follows confirmation alone: working once the hooks are confirmed, idle
            // before, whatever the label says.
            section->addRow(new AgentStatusRow(agent, connectedDetail(agent),
                                               verified ? AgentStatus::working : AgentStatus::idle, label,
                                               options));
        }
        add(section);
    }

    // 4. Found here, or in the app-store edition every agent not connected yet.
    const std::vector<AppModel::AgentHookRow> connectable = model_.connectableRows();
    if (!connectable.empty()) {
        auto *section = new FormSection(appStore ? "Supported agents" : "Found on this computer", content_);
        for (const AppModel::AgentHookRow &row : connectable) {
            const AgentKind agent = row.agent;
            auto *connectButton =
                new StepButton("Connect", StepButton::connectingText(), PillButtonStyle{.prominent = true});
            connectButton->setAccessibleName("Connect " + nameOf(agent));
            connectButton->setWorking(atWork(model_, agent, AppModel::HookWork::connecting));
            connect(connectButton, &QAbstractButton::clicked, this, [this, agent] { model_.connect(agent); });
            // The app-store edition shows no detail here; its footnote below explains instead.
            const std::optional<QString> detail =
                appStore ? std::nullopt
                         : std::optional<QString>(
                               "Installed on this computer. Connecting adds a small hook so "
                               "Pelimor knows exactly when it's working, waiting on you or done.");
            section->addRow(
                new AgentStatusRow(agent, detail, AgentStatus::notConnected, "Not connected", connectButton));
        }
        if (appStore) {
            section->setFootnote(
                "Connect the agents you use. Pelimor asks once for access to each one's settings "
                "folder, then adds a small hook so it knows exactly when the agent is working, "
                "waiting on you or done.",
                secondary);
        } else if (connectable.size() >= 2) {
            auto *all = new QWidget;
            auto *line = new QHBoxLayout(all);
            line->setContentsMargins(0, 0, 0, 0);
            line->addStretch(1);
            auto *connectAll = new StepButton("Connect all " + QString::number(connectable.size()),
                                              StepButton::connectingText(), {}, all);
            // At work once it has asked for all of them; while one is connected on its own, it can
            // still ask for the others.
            connectAll->setWorking(
                std::ranges::all_of(connectable, [this](const AppModel::AgentHookRow &row) {
                    return atWork(model_, row.agent, AppModel::HookWork::connecting);
                }));
            connect(connectAll, &QAbstractButton::clicked, this, [this] { model_.connectAll(); });
            line->addWidget(connectAll);
            section->setFootnoteWidget(all);
        }
        add(section);
    }

    // 5. Tracked from activity.
    const std::vector<AgentKind> watched = watchedAgents();
    // Stored for `rebuildIfProcessesMoved` to compare against after later evaluation passes.
    shownRunning_ = runningWatched();
    if (!appStore) {
        auto *section = new FormSection("Tracked from activity", content_);
        // With nothing running, a placeholder line keeps the section from being empty.
        if (shownRunning_.empty()) {
            section->addRow(new ThemedText("None running right now", FormStyle::body(), secondary,
                                           ThemedText::Shape::wrap));
        }
        for (AgentKind agent : shownRunning_) {
            const bool tracked = model_.noWakeAgents().contains(agent);
            auto *options = new OptionsMenuButton(
                "Options for " + nameOf(agent),
                {OptionsMenuButton::Item::toggle("Keep the computer awake for " + nameOf(agent),
                                                 wakeBinding(agent))});
            section->addRow(new AgentStatusRow(
                agent,
                tracked ? std::optional<QString>("Tracked, but won't keep the computer awake.")
                        : std::nullopt,
                AgentStatus::working, tracked ? "Tracked only" : "Running now", options));
        }
        // The count is every watched agent, running or not.
        section->setFootnote(
            QString::number(watched.size()) +
                " agents, including OpenCode, Amp and Aider, have no hooks Pelimor can use, so it "
                "judges them from how busy they are while they run. There's nothing to set up.",
            secondary);
        add(section);
    }

    // 6. Every other supported agent, folded.
    const std::vector<AppModel::AgentHookRow> absent = notInstalled();
    // The fold appears only when it has something to list; folded, it shows just its own row.
    if (!absent.empty() || !watched.empty()) {
        auto *section = new FormSection(QString(), content_);
        auto *fold = new Disclosure(showOthers_, section);
        connect(fold, &QAbstractButton::clicked, this, [this] { setShowOthers(!showOthers_); });
        section->addRow(fold);
        if (showOthers_) {
            for (const AppModel::AgentHookRow &row : absent) {
                section->addRow(new AgentStatusRow(row.agent, QString("Hooks available"), AgentStatus::closed,
                                                   "Not installed", nullptr));
            }
            for (AgentKind agent : watched) {
                // Running watched agents are already shown in the section above, so the fold skips
                // them.
                if (!contains(shownRunning_, agent)) {
                    section->addRow(new AgentStatusRow(agent, QString("Tracked from activity"),
                                                       AgentStatus::closed, "Not running", nullptr));
                }
            }
        }
        add(section);
    }

    // Inserting at index 0 puts the content above anything else the column holds.
    column()->insertWidget(0, content_);
    // When the content is the column's only item, a stretch is added below it; on later rebuilds
    // the old content has been removed first, so that stretch is still there and none is added
    // again.
    if (column()->count() == 1) {
        column()->addStretch(1);
    }
    content_->show();
    updateGeometry();
    if (focused) {
        const std::vector<QWidget *> stops = tabStops(content_);
        QWidget *same = nullptr;
        for (QWidget *stop : stops) {
            // A name match wins, unless the remembered name is empty, which would match any
            // unnamed stop.
            if (!focused->first.isEmpty() && stop->accessibleName() == focused->first) {
                same = stop;
                break;
            }
        }
        if (same == nullptr && !stops.empty()) {
            // The position falls back and is clamped: focus that was on the fifth stop (index 4)
            // lands on index 2 when the new rows have three stops.
            same = stops[std::min(focused->second, stops.size() - 1)];
        }
        if (same != nullptr) {
            // The Tab reason makes the new focus look like keyboard focus, ring included.
            same->setFocus(Qt::TabFocusReason);
        }
    }
}

} // namespace pelimor
