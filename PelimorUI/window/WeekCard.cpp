/*
 * Lays out three tiles side by side, each a bold tabular value over a small caption, and fills
 * them from a WeekStats. tiles turns the stats into text. setStats stores the stats and pushes
 * each tile's text into the matching label pair in texts_. The constructor ends by calling
 * setStats with the default stats, so the tiles show text from the start.
 */
#include "PelimorUI/window/WeekCard.h"

#include "PelimorCore/LidSummary.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelimor {

WeekCard::WeekCard(QWidget *parent) : Card(windowRadius, parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    // The structured binding is by reference, so the new labels are written into texts_ itself.
    for (auto &[value, caption] : texts_) {
        auto *tile = new QVBoxLayout;
        tile->setSpacing(2);
        value = new ThemedText(QString(), Fonts::system(20, QFont::Bold), Theme::ink,
                               ThemedText::Shape::tabular, this);
        caption =
            new ThemedText(QString(), Fonts::system(11), Theme::secondary, ThemedText::Shape::line, this);
        tile->addWidget(value, 0, Qt::AlignLeft);
        tile->addWidget(caption);
        // Stretch 1 on every tile splits the card's width evenly between them.
        row->addLayout(tile, 1);
    }
    setStats(stats_);
}

std::array<WeekCard::Tile, 3> WeekCard::tiles(const WeekStats &stats) {
    // Captions follow the count: 1 gives "run finished", while 0 or 2 give "runs finished".
    return {{
        {QString::fromStdString(LidSummary::duration(stats.awakeSeconds)), QStringLiteral("kept awake")},
        {QString::number(stats.runs),
         stats.runs == 1 ? QStringLiteral("run finished") : QStringLiteral("runs finished")},
        {QString::number(stats.agents),
         stats.agents == 1 ? QStringLiteral("agent") : QStringLiteral("agents")},
    }};
}

void WeekCard::setStats(const WeekStats &stats) {
    stats_ = stats;
    const auto shown = tiles(stats);
    // shown and texts_ both hold three entries, so index i pairs each tile with its own labels.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        texts_[i].first->setText(shown[i].value);
        texts_[i].second->setText(shown[i].caption);
        // A caption shows whole: in a window too narrow for the card the page scrolls sideways.
        texts_[i].second->setMinimumWidth(texts_[i].second->sizeHint().width());
    }
}

} // namespace pelimor
