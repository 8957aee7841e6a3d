/*
 * Builds the connect card that stands in while no agent is connected: a note explaining the hook,
 * then one line per connectable agent with its tile, name and settings path. The direct edition
 * puts a single connect-all button in the note and marks each agent as found or connecting; the
 * other edition gives each agent its own connect button. Nothing is updated in place: the whole
 * content is discarded and rebuilt whenever the model's hook rows or hook work change, so the
 * button states follow the model.
 */
#include "PelimorUI/kit/ConnectCard.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/AgentTile.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/StepButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pelimor {

namespace {

// The space the Agent section leaves between the items of its panel.
constexpr int blockSpacing = 10;

} // namespace

ConnectCard::ConnectCard(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Both signals rebuild: the rows change what is listed, and the work changes which agents show
    // as connecting.
    connect(&model_, &AppModel::hookRowsChanged, this, &ConnectCard::rebuild);
    connect(&model_, &AppModel::hookWorkChanged, this, &ConnectCard::rebuild);
    rebuild();
}

// Plain "Connect" for zero or one agent, else the count, e.g. 3 gives "Connect all 3".
QString ConnectCard::connectLabel(std::size_t connectable) {
    return connectable < 2 ? QString("Connect") : "Connect all " + QString::number(connectable);
}

void ConnectCard::rebuild() {
    // The old content is hidden at once but deleted later, because a rebuild can be triggered
    // while one of its own buttons is still handling a click.
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    // Cleared so no pointer to the discarded button survives; it stays null in the other edition.
    connectAll_ = nullptr;
    content_ = new QWidget(this);
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(blockSpacing);

    const bool direct = model_.edition() == Edition::direct;
    const auto rows = model_.connectableRows();
    const auto connecting = [this](AgentKind agent) {
        return model_.hookWorkOf(agent) == AppModel::HookWork::connecting;
    };

    auto *note = new Note(Note::Tone::neutral, content_);
    note->addItem(new ThemedText(direct ? "Connect your agents" : "Connect the agents you use",
                                 Fonts::system(12, QFont::DemiBold), Theme::ink));
    note->addItem(Note::text(
        direct
            ? "Pelimor adds a small hook to each agent so it can see when it is working, waiting or done. "
              "Your own hooks stay as they are."
            : "Pelimor adds a small hook to each agent so it can see when it is working, waiting or done. It "
              "asks once for access to each agent's settings folder. Your own hooks stay as they are."));
    if (direct) {
        connectAll_ = new StepButton(connectLabel(rows.size()), StepButton::connectingText(),
                                     {.prominent = true}, note);
        // At work once every agent it offers is being connected; while one is connected on its own
        // (from an agent's menu), it can still ask for the others.
        connectAll_->setWorking(!rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const auto &row) {
            return connecting(row.agent);
        }));
        // Enabled only when there is something to connect and a full connect is not already under
        // way; with no rows it is neither working nor enabled.
        connectAll_->setEnabled(!rows.empty() && !connectAll_->working());
        connect(connectAll_, &QAbstractButton::clicked, this, [this] { model_.connectAll(); });
        auto *line = new QHBoxLayout;
        line->addWidget(connectAll_);
        line->addStretch(1);
        note->addLayout(line);
        if (rows.empty()) {
            note->addItem(
                new ThemedText("No agents found yet. Install Claude Code, Codex, Gemini CLI or Cursor.",
                               Fonts::system(11), Theme::secondary));
        }
    }
    column->addWidget(note);

    if (!rows.empty()) {
        auto *list = new QVBoxLayout;
        list->setSpacing(0);
        for (const auto &row : rows) {
            auto *line = new QHBoxLayout;
            line->setContentsMargins(0, 7, 0, 7);
            line->setSpacing(10);
            // Direct lines align to the top, so the tile and status dot line up with the name; the
            // other edition centres each line on its button.
            const Qt::Alignment along = direct ? Qt::AlignTop : Qt::AlignVCenter;
            line->addWidget(new AgentTile(row.agent, content_), 0, along);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            const QString name = fromCore(displayName(row.agent));
            texts->addWidget(new ThemedText(name, Fonts::system(12, QFont::DemiBold), Theme::ink,
                                            ThemedText::Shape::line, content_));
            texts->addWidget(new ThemedText(QString::fromStdString(row.configPath), Fonts::system(11),
                                            Theme::secondary, ThemedText::Shape::line, content_));
            line->addLayout(texts, 1);
            line->setAlignment(texts, along);
            if (direct) {
                auto *found = new QVBoxLayout;
                found->setContentsMargins(0, 1, 0, 0);
                // An idle dot, so only its label tells a found agent from one being connected.
                found->addWidget(new StatusDot(
                    AgentStatus::idle,
                    connecting(row.agent) ? StepButton::connectingText() : QString("Found"), content_));
                line->addLayout(found);
                line->setAlignment(found, Qt::AlignTop);
            } else {
                auto *button =
                    new StepButton("Connect", StepButton::connectingText(), {.prominent = false}, content_);
                // Every button reads "Connect", so the accessible name adds the agent's name to
                // tell them apart.
                button->setAccessibleName("Connect " + name);
                // Copied out so the lambda holds the agent itself rather than a reference into
                // rows, which is gone once rebuild returns.
                const AgentKind agent = row.agent;
                button->setWorking(connecting(agent));
                connect(button, &QAbstractButton::clicked, this, [this, agent] { model_.connect(agent); });
                line->addWidget(button, 0, Qt::AlignVCenter);
            }
            list->addLayout(line);
        }
        column->addLayout(list);
    }
    // Goes into the column made in the constructor, which is this widget's layout.
    layout()->addWidget(content_);
}

} // namespace pelimor
