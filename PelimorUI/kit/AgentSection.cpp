/*
 * Builds the Agent section of the panel: the mode's head row and, while the mode is on, either a
 * connect card or a note, a reminder and the agent list. Every model signal it follows goes to
 * `changed`, which rebuilds at once only while visible and otherwise marks the section stale until
 * `showEvent`. Each `rebuild` throws away the previous controls and makes them anew from the
 * model, so only `showAll_` outlives a rebuild. A row's context menu is built from the model's
 * hook state for that agent when it is asked for.
 */
#include "PelimorUI/kit/AgentSection.h"

#include "PelimorApp/AppModel.h"
#include "PelimorCore/util/ListText.h"
#include "PelimorUI/kit/AgentRow.h"
#include "PelimorUI/kit/ConnectCard.h"
#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/DrawnSpace.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/ModeRow.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/PanelSymbol.h"
#include "PelimorUI/kit/StalledNote.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/kit/WaitingNote.h"
#include "PelimorUI/kit/WindowRequests.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace pelimor {

namespace {

using Kind = PolicyDecision::Reason::Kind;

/// The needs-you orange of the status dot.
constexpr Color needsYouColor{0xB5651D, 0xE39A55};

// A button without a pressed look whose label is a row of its own widgets; its whole rectangle takes
// clicks. With `fill` it lies on the amber note colours. It may draw a dot of its own in a space of
// its row, so the dot needs no widget.
class LabelButton : public QAbstractButton {
public:
    // The name is both the shown text and the accessible name. The button expands sideways, so the
    // whole width of its row takes clicks, and it takes focus only by Tab.
    LabelButton(const QString &name, bool fill, QWidget *parent) : QAbstractButton(parent), fill_(fill) {
        setText(name);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // Side in pixels of both the spacer and the drawn dot.
    static constexpr int dotSide = 7;

    /// A space for a filled dot in `color`, to add to the row; the dot is centred in it from top to
    /// bottom.
    QSpacerItem *dotSpace(Color color) {
        // One dot per button: a second call replaces the colour and the remembered space. The
        // row's layout owns the returned spacer.
        dotColor_ = color;
        dotSpace_ = DrawnSpace::square(dotSide);
        return dotSpace_;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // With neither a fill nor a dot there is nothing of its own to paint; the child widgets
        // draw the label.
        if (!fill_ && dotSpace_ == nullptr) {
            return;
        }
        const QColor fill = Theme::noteAmber.fill.in(this);
        const QColor border = Theme::noteAmber.border.in(this);
        const QColor dotColor = dotColor_.in(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (fill_) {
            // Inset by half a pixel so the 1-pixel border lands on whole pixels inside the
            // rectangle.
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            const QPainterPath shape = ContinuousCorners::path(box, 9);
            p.fillPath(shape, fill);
            p.setPen(QPen(border, 1));
            p.drawPath(shape);
        }
        if (dotSpace_ != nullptr) {
            // The dot follows wherever the layout placed the space, so its position is read at
            // paint time.
            const QRect dot = dotSpace_->centredSquare(dotSide);
            p.setPen(Qt::NoPen);
            p.setBrush(dotColor);
            p.drawEllipse(QRectF(dot));
        }
    }

private:
    bool fill_;
    DrawnSpace *dotSpace_ = nullptr; // owned by the row
    Color dotColor_{0, 0};
};

// These statuses make the short list; a row with any other status, closed among them, shows only
// with Show all.
bool isActive(AgentStatus status) {
    return status == AgentStatus::working || status == AgentStatus::needsYou ||
           status == AgentStatus::usageLimit || status == AgentStatus::stalled;
}

// Returns the first row in list order with that status, or null. The pointer points into `rows`
// and is valid only while that vector is unchanged.
const AgentOverviewRow *firstWithStatus(const std::vector<AgentOverviewRow> &rows, AgentStatus status) {
    for (const auto &row : rows) {
        if (row.status == status) {
            return &row;
        }
    }
    return nullptr;
}

// Names in the given order, joined by `ListText::joined`.
QString joinedNames(const std::vector<AgentKind> &agents) {
    std::vector<std::string> names;
    for (const AgentKind agent : agents) {
        names.emplace_back(displayName(agent));
    }
    return QString::fromStdString(ListText::joined(names));
}

} // namespace

AgentSection::AgentSection(AppModel &model, WindowRequests *windows, QWidget *parent)
    : QWidget(parent), model_(model), windows_(windows) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The row is the head alone; `rebuild` lays out the mode's controls under it, on this section.
    row_ = new ModeRow(
        QStringLiteral("Agent"), QStringLiteral("Stay awake while your agents work"),
        [this] { return model_.agentOn(); }, [this](bool on) { model_.setAgent(on); }, nullptr, this);
    column_->addWidget(row_);

    // Each of these signals can change what the section shows, and all of them go through
    // `changed`.
    for (auto changed :
         {&AppModel::agentOnChanged, &AppModel::rowsChanged, &AppModel::decisionChanged,
          &AppModel::hookRowsChanged, &AppModel::setupStatusChanged, &AppModel::verifiedAgentsChanged,
          &AppModel::setupDismissedChanged, &AppModel::settingsChanged}) {
        connect(&model_, changed, this, &AgentSection::changed);
    }
    // The first build, so the section is complete before it is first shown.
    rebuild();
}

void AgentSection::changed() {
    // Hook events can change the rows many times a second while nobody looks at them.
    if (isVisible()) {
        rebuild();
    } else {
        // The next `showEvent` or `bringUpToDate` rebuilds once for every change missed meanwhile.
        stale_ = true;
    }
}

// Rebuilds only when a change arrived while hidden; otherwise the controls already match the
// model.
void AgentSection::bringUpToDate() {
    if (stale_) {
        rebuild();
    }
}

void AgentSection::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Runs after the base handler, so `isVisible()` already holds for any change arriving during
    // the rebuild.
    bringUpToDate();
}

void AgentSection::setShowAll(bool showAll) {
    // Setting the same value does nothing, so no rebuild happens.
    if (showAll_ != showAll) {
        showAll_ = showAll;
        rebuild();
    }
}

void AgentSection::openTab(SettingsTab tab) {
    // Without a window router, the buttons that open Settings do nothing.
    if (windows_ != nullptr) {
        windows_->openSettings(tab);
    }
}

void AgentSection::rebuild() {
    // Cleared first, so a rebuild with the mode off also counts as up to date.
    stale_ = false;
    if (controls_ != nullptr) {
        // The widgets are hidden at once and deleted later: the click that asked for this may come
        // from inside one of them. Their layouts go now.
        for (const QPointer<QWidget> &widget : controlWidgets_) {
            // `QPointer` is null for a block that is already gone, and that block is skipped.
            if (widget != nullptr) {
                widget->hide();
                widget->deleteLater();
            }
        }
        controlWidgets_.clear();
        // Its nested layouts go with it. The widgets stay children of this section until
        // `deleteLater` runs.
        delete controls_;
        controls_ = nullptr;
    }
    // The head row refreshes whether the mode is on or off.
    row_->refresh();
    // With the mode off, only the head row is left.
    if (!model_.agentOn()) {
        return;
    }
    // The controls lie straight on this section, in a column of their own under the row, with the
    // padding and gaps a panel of their own would have.
    controls_ = new QVBoxLayout;
    controls_->setContentsMargins(14, 2, 14, 14);
    controls_->setSpacing(10);
    column_->addLayout(controls_);
    auto add = [this](QWidget *block) {
        // Every block is recorded so that the next rebuild can hide and delete it.
        controlWidgets_.emplace_back(block);
        controls_->addWidget(block);
    };
    // With no agent connected, the connect card stands in for the note, the reminder and the list.
    if (model_.connectedCount() == 0) {
        add(new ConnectCard(model_, this));
    } else {
        if (QWidget *note = noteBlock(this)) {
            add(note);
        }
        if (QWidget *reminder = reminderBlock(this)) {
            add(reminder);
        }
        addList();
    }
    // Shown as a panel of their own would show them: all but those that hid themselves.
    for (const QPointer<QWidget> &widget : controlWidgets_) {
        // A block that called show or hide on itself carries this attribute and keeps its choice.
        // The rest are shown, because widgets added to a parent that is already visible stay
        // hidden until shown.
        if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            widget->show();
        }
    }
}

// MARK: - Texts

QString AgentSection::safetyText(const AppModel &model) {
    // Names the first working agent, or "Your agent" when none is working.
    const AgentOverviewRow *working = firstWithStatus(model.rows(), AgentStatus::working);
    const QString name = working != nullptr ? fromCore(displayName(working->agent)) : QString("Your agent");
    const auto &reason = model.decision().reason;
    // With a floor of 20: at 20% it says "reached your 20% floor"; at 17% it says "dropped to 17%,
    // below your 20% floor".
    if (reason.kind == Kind::batteryFloor) {
        const int percent = reason.batteryPercent;
        const int floor = model.settings().batteryFloor;
        const QString middle = percent >= floor ? "reached your " + QString::number(floor) + "% floor"
                                                : "dropped to " + QString::number(percent) +
                                                      "%, below your " + QString::number(floor) + "% floor";
        return name + " was still working, but the battery " + middle +
               ", so Pelimor let the computer sleep. It picks up again when you plug in.";
    }
    // Any reason other than the battery floor gets the heat text; `noteBlock` calls this only for
    // the battery floor and thermal reasons.
    return name + " was still working, but the computer got too hot, so Pelimor let it sleep. It picks up "
                  "again once it cools down.";
}

// Pending setup comes first and is reported in every edition. The App Store edition gets no "Found
// …" reminder, and no connectable rows means no reminder at all.
std::optional<QString> AgentSection::agentsReminder(const AppModel &model) {
    const auto pending = model.pendingSetup();
    if (!pending.empty()) {
        std::vector<AgentKind> agents;
        for (const auto &setup : pending) {
            agents.push_back(setup.agent);
        }
        // One agent reads "X needs one more step"; two or more read "need".
        return joinedNames(agents) + (agents.size() == 1 ? " needs" : " need") + " one more step";
    }
    if (model.edition() == Edition::appStore) {
        return std::nullopt;
    }
    const auto connectable = model.connectableRows();
    if (connectable.empty()) {
        return std::nullopt;
    }
    std::vector<AgentKind> agents;
    for (const auto &row : connectable) {
        agents.push_back(row.agent);
    }
    return "Found " + joinedNames(agents) + ". Connect " + (agents.size() == 1 ? "it" : "them");
}

// Keeps the active rows in their original order.
std::vector<AgentOverviewRow> AgentSection::active(const std::vector<AgentOverviewRow> &rows) {
    std::vector<AgentOverviewRow> kept;
    for (const auto &row : rows) {
        if (isActive(row.status)) {
            kept.push_back(row);
        }
    }
    return kept;
}

// MARK: - Blocks

QWidget *AgentSection::noteBlock(QWidget *parent) {
    // Checked in order: the safety stops, then unplugged, then power saver, and only after those
    // the agents' own states.
    const Kind reason = model_.decision().reason.kind;
    // Each settings button sits at the left of its own line, pushed there by the stretch, and
    // opens the General tab.
    auto settingsButton = [this](Note *note, const QString &title) {
        auto *button = new TextButton(title, Fonts::system(12, QFont::DemiBold), Theme::pomelix, note);
        connect(button, &QAbstractButton::clicked, this, [this] { openTab(SettingsTab::general); });
        auto *line = new QHBoxLayout;
        line->addItem(button->layoutItem());
        line->addStretch(1);
        note->addLayout(line);
    };
    if (reason == Kind::batteryFloor || reason == Kind::thermal) {
        auto *note = new Note(Note::Tone::red, safetyText(model_), parent);
        settingsButton(note, "Change battery floor");
        return note;
    }
    if (reason == Kind::unplugged) {
        auto *note =
            new Note(Note::Tone::neutral,
                     "You've set Pelimor to keep the computer awake only while it's plugged in. Connect "
                     "the charger and it picks up again on its own.",
                     parent);
        settingsButton(note, "Change in Settings");
        return note;
    }
    if (reason == Kind::lowPowerMode) {
        auto *note =
            new Note(Note::Tone::neutral,
                     "Power saver is on, so Pelimor lets the computer sleep. Switch to another power mode "
                     "and it picks up again on its own.",
                     parent);
        settingsButton(note, "Change in Settings");
        return note;
    }
    const auto &rows = model_.rows();
    // Nothing is said about waiting or stalled agents while another agent works.
    if (firstWithStatus(rows, AgentStatus::working) != nullptr) {
        return nullptr;
    }
    // A waiting agent is checked before a stalled one, so when both exist the waiting note wins.
    if (const AgentOverviewRow *waiting = firstWithStatus(rows, AgentStatus::needsYou)) {
        return new WaitingNote(model_, *waiting, parent);
    }
    if (const AgentOverviewRow *stalled = firstWithStatus(rows, AgentStatus::stalled)) {
        // The stall delay comes from the tracker's config and the grace from the settings.
        return new StalledNote(stalled->agent, model_.tracker().config.stallAfter,
                               model_.settings().stalledGrace, parent);
    }
    return nullptr;
}

QWidget *AgentSection::reminderBlock(QWidget *parent) {
    const auto reminder = agentsReminder(model_);
    if (!reminder) {
        return nullptr;
    }
    // The filled amber look marks it as a reminder.
    auto *button = new LabelButton(*reminder, true, parent);
    auto *line = new QHBoxLayout(button);
    line->setContentsMargins(12, 9, 12, 9);
    line->setSpacing(6);
    // The orange dot's space is the first item in the row.
    line->addItem(button->dotSpace(needsYouColor));
    auto *text = new ThemedText(*reminder, Fonts::system(12), Theme::body, ThemedText::Shape::wrap, button);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The text takes the stretch, so "Agents" and the chevron stay at the right edge.
    line->addWidget(text, 1, Qt::AlignVCenter);
    line->addSpacing(4);
    auto *agents = new ThemedText("Agents", Fonts::system(12, QFont::DemiBold), Theme::pomelix,
                                  ThemedText::Shape::line, button);
    agents->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(agents, 0, Qt::AlignVCenter);
    line->addWidget(new PanelSymbol("chevron.right", 9, QFont::DemiBold, Theme::pomelix, button), 0,
                    Qt::AlignVCenter);
    // A click anywhere on the button opens the Agents tab.
    connect(button, &QAbstractButton::clicked, this, [this] { openTab(SettingsTab::agents); });
    return button;
}

void AgentSection::addList() {
    const auto &rows = model_.rows();
    const auto activeRows = active(rows);
    // The rows and the toggle follow each other without gaps, in a column of their own.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    controls_->addLayout(column);
    auto add = [this, column](QWidget *widget) {
        controlWidgets_.emplace_back(widget);
        column->addWidget(widget);
    };
    // This text still shows when Show all lists inactive rows below it.
    if (activeRows.empty()) {
        auto *none = new ThemedText("No active agents right now", Fonts::system(12), Theme::secondary,
                                    ThemedText::Shape::wrap, this);
        none->setContentsMargins(0, 7, 0, 7);
        add(none);
    }
    // Show all lists every row in model order; otherwise only the active ones appear.
    for (const auto &row : showAll_ ? rows : activeRows) {
        auto *line = new AgentRow(row, model_, this);
        line->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu is made fresh on each request and runs with `exec`, which returns only after
        // any chosen action has run. The `unique_ptr` then deletes the menu as the lambda ends.
        connect(line, &QWidget::customContextMenuRequested, this, [this, line](const QPoint &at) {
            const auto menu = rowMenu(line->row());
            menu->exec(line->mapToGlobal(at));
        });
        add(line);
    }
    // The toggle appears only when some rows are inactive: 5 rows with 2 active gives "Show all (3
    // more)".
    if (activeRows.size() < rows.size()) {
        const QString title =
            showAll_ ? QString("Show less")
                     : "Show all (" + QString::number(rows.size() - activeRows.size()) + " more)";
        auto *toggle = new LabelButton(title, false, this);
        auto *line = new QHBoxLayout(toggle);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(4);
        line->addWidget(new ThemedText(title, Fonts::system(12, QFont::DemiBold), Theme::pomelix,
                                       ThemedText::Shape::wrap, toggle),
                        0, Qt::AlignVCenter);
        line->addWidget(new PanelSymbol(showAll_ ? "chevron.up" : "chevron.down", 9, QFont::DemiBold,
                                        Theme::pomelix, toggle),
                        0, Qt::AlignVCenter);
        line->addStretch(1);
        // Toggling goes through `setShowAll`, which rebuilds the whole section.
        connect(toggle, &QAbstractButton::clicked, this, [this] { setShowAll(!showAll_); });
        add(toggle);
    }
}

// MARK: - Row menu

std::unique_ptr<QMenu> AgentSection::rowMenu(const AgentOverviewRow &row) {
    // The menu has no parent; the caller owns it through the returned pointer.
    auto menu = std::make_unique<QMenu>();
    const AgentKind agent = row.agent;
    const QString name = fromCore(displayName(agent));

    QAction *keepAwake = menu->addAction("Keep the computer awake for " + name);
    keepAwake->setCheckable(true);
    // Checked means the agent is not in `noWakeAgents`.
    keepAwake->setChecked(!model_.noWakeAgents().contains(agent));
    connect(keepAwake, &QAction::triggered, this, [this, agent] {
        // Reads the set again at click time, so a change made while the menu was open is kept.
        std::set<AgentKind> agents = model_.noWakeAgents();
        if (agents.contains(agent)) {
            agents.erase(agent);
        } else {
            agents.insert(agent);
        }
        model_.setNoWakeAgents(std::move(agents));
    });

    const auto &hookRows = model_.hookRows();
    // `hooks` is `end()` when the agent has no hook row.
    const auto hooks =
        std::find_if(hookRows.begin(), hookRows.end(),
                     [agent](const AppModel::AgentHookRow &hook) { return hook.agent == agent; });
    // While the agent's hooks are being written or removed, the entry says so and cannot be chosen.
    if (const auto work = model_.hookWorkOf(agent)) {
        // Work in progress comes first and shows as a disabled entry.
        const bool leaving = *work == AppModel::HookWork::disconnecting;
        menu->addAction((leaving ? "Disconnecting " : "Connecting ") + name + "…")->setEnabled(false);
    } else if (hooks != hookRows.end() && hooks->installed) {
        connect(menu->addAction("Disconnect " + name), &QAction::triggered, this,
                [this, agent] { model_.disconnect(agent); });
    } else {
        connect(menu->addAction("Connect " + name), &QAction::triggered, this,
                [this, agent] { model_.connect(agent); });
    }
    // The reveal entry depends only on the hooks being installed, so it also appears while work is
    // running.
    if (hooks != hookRows.end() && hooks->installed) {
        connect(menu->addAction("Show hooks file in file manager"), &QAction::triggered, this,
                [this, agent] { model_.revealHooksFile(agent); });
    }
    menu->addSeparator();
    // The log entry opens the Activity tab in Settings, not a view of this agent alone.
    connect(menu->addAction("Show in activity log"), &QAction::triggered, this,
            [this] { openTab(SettingsTab::activity); });
    return menu;
}

} // namespace pelimor
