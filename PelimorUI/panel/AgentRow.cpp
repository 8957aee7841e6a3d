/*
 * Builds a row from a snapshot of one AgentOverviewRow: tile, name, an optional place line, an
 * optional activity line and the status dot, all top-aligned. After construction only the activity
 * line changes. A 5 s timer rebuilds it from activityText, which counts the age to the model's
 * liveNow.
 */
#include "PelimorUI/panel/AgentRow.h"

#include "PelimorUI/AppModel.h"
#include "PelimorUI/kit/AgentTile.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/StatusDot.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/panel/PanelText.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

constexpr int refreshMs = 5'000;
const QString separator = QStringLiteral(" \u00B7 ");

} // namespace

AgentRow::AgentRow(AgentOverviewRow row, const AppModel &model, QWidget *parent)
    : QWidget(parent), row_(std::move(row)), model_(model) {
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 7, 0, 7);
    line->setSpacing(10);
    line->addWidget(new AgentTile(row_.agent, this), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new PanelText(fromCore(displayName(row_.agent)), Fonts::system(12, QFont::DemiBold),
                                   Theme::ink, PanelText::Lines::one, this));
    if (const auto place = placeLine(row_)) {
        texts->addWidget(
            new PanelText(*place, Fonts::system(11), Theme::secondary, PanelText::Lines::one, this));
    }
    if (const auto activity = activityText()) {
        texts->addSpacing(2);
        activity_ = new PanelText(*activity, Fonts::system(11),
                                  row_.status == AgentStatus::working ? Theme::pomelix : Theme::secondary,
                                  PanelText::Lines::one, this);
        texts->addWidget(activity_);
    }
    line->addLayout(texts, 1);
    line->addSpacing(4);

    auto *status = new QVBoxLayout;
    status->setContentsMargins(0, 1, 0, 0);
    status->addWidget(new StatusDot(row_.status, std::nullopt, this));
    line->addLayout(status);
    line->setAlignment(status, Qt::AlignTop);

    if (row_.status == AgentStatus::closed) {
        // The effect fades the whole row, tile and dot included.
        auto *faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(closedOpacity);
        setGraphicsEffect(faded);
    }
    // The timer runs only where ago can return text: with an activity line, a detail time and a
    // session that is not closed.
    if (activity_ != nullptr && row_.detailAt && row_.status != AgentStatus::closed) {
        tick_.setInterval(refreshMs);
        connect(&tick_, &QTimer::timeout, this, &AgentRow::refreshAge);
        tick_.start();
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

std::optional<QString> AgentRow::placeLine(const AgentOverviewRow &row) {
    QStringList kept;
    // Host app comes first, then project; either may be missing and is then skipped.
    for (const auto &part : {row.hostApp, row.project}) {
        if (part) {
            kept << QString::fromStdString(*part);
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return kept.join(separator);
}

QString AgentRow::ago(const AgentOverviewRow &row, Date now) {
    if (!row.detailAt || row.status == AgentStatus::closed) {
        return {};
    }
    // Whole seconds, as the 59 and 3599 thresholds below read them.
    const double elapsed = std::trunc(now - *row.detailAt);
    // A time far off either way is still only a number of seconds, minutes or hours.
    const auto n = static_cast<long long>(std::clamp(std::isfinite(elapsed) ? elapsed : 0.0, -1e15, 1e15));
    // This also covers zero and negative ages, where the time is ahead of now; both show as "1s
    // ago".
    if (n <= 59) {
        return separator + QString::number(std::max(n, 1LL)) + "s ago";
    }
    if (n <= 3599) {
        // 125 s gives "2 min ago"; 7300 s gives "2 h ago".
        return separator + QString::number(n / 60) + " min ago";
    }
    return separator + QString::number(n / 3600) + " h ago";
}

std::optional<QString> AgentRow::activityText() const {
    if (!row_.detail) {
        return std::nullopt;
    }
    return QString::fromStdString(*row_.detail) + ago(row_, model_.liveNow());
}

void AgentRow::refreshAge() {
    if (activity_ == nullptr) {
        return;
    }
    if (const auto text = activityText()) {
        activity_->setText(*text);
    }
}

} // namespace pelimor
