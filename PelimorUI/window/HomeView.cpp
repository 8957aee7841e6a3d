/*
 * Lays out the Home tab as one centred column, capped at columnMaxWidth, built from the kit's
 * views: the status card, two optional slots, the Keep awake card, the lid option, recent activity
 * and the week. The helpers either stack items into spacing-free cards or wrap an item in a holder
 * that carries its own bottom gap, so hiding a slot also removes its space. Two refresh methods
 * follow the model's signals: refreshSlots toggles the optional slots, and refreshActivity feeds
 * the log and the week figures and hides the week when the figures are not worth showing. The page
 * reports a height for its width so the scrolling window can size it.
 */
#include "PelimorUI/window/HomeView.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/AgentSection.h"
#include "PelimorUI/kit/Card.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/LidOption.h"
#include "PelimorUI/kit/LidSummaryCard.h"
#include "PelimorUI/kit/ManualSection.h"
#include "PelimorUI/kit/MenuHeader.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/SectionCaption.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/window/CardCorners.h"
#include "PelimorUI/window/IconLegend.h"
#include "PelimorUI/window/RecentActivityCard.h"
#include "PelimorUI/window/WeekCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pelimor {

namespace {

/// A 1-high bar of the hairline colour, inset from both sides.
class Hairline : public QWidget {
public:
    Hairline(int inset, QWidget *parent) : QWidget(parent), inset_(inset) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Fills the width minus both insets. For example, inset 14 on a 560-wide card draws from x
        // 14 to x 546.
        QPainter(this).fillRect(QRect(inset_, 0, width() - 2 * inset_, 1), Theme::hairline.in(this));
    }

private:
    int inset_;
};

/// A card whose items stack without spacing.
Card *stackCard(QWidget *parent, std::initializer_list<QWidget *> items) {
    auto *card = new Card(Card::windowRadius, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget *item : items) {
        // Reparenting makes the card own each item, including those the callers create with a null
        // parent.
        item->setParent(card);
        column->addWidget(item);
    }
    new CardCorners(card, Theme::panel);
    return card;
}

/// A slot that is there only some of the time, taking its space below with it.
QWidget *slot(QWidget *item, int below, QWidget *parent) {
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    // The gap is a bottom margin inside the holder rather than spacing in the parent column, so
    // hiding the holder takes the gap with it.
    column->setContentsMargins(0, 0, 0, below);
    column->setSpacing(0);
    item->setParent(holder);
    column->addWidget(item);
    return holder;
}

/// The tab's section heading: 8 below it.
QWidget *sectionTitle(const QString &text, QWidget *parent) {
    return slot(new SectionCaption(text), 8, parent);
}

} // namespace

HomeView::HomeView(AppModel &model, WindowRequests *windows, QWidget *parent)
    : QWidget(parent), model_(model) {
    // Height-for-width lets the page's height follow the wrapping of its texts; heightForWidth
    // below answers from the layout.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 12, 24, 24);
    outer->setSpacing(0);
    auto *columnWidget = new QWidget(this);
    columnWidget->setMaximumWidth(columnMaxWidth);
    // The zero-stretch spacers on each side and the stretch of 1 on the column let the column take
    // the room up to its maximum width; beyond that, the spare width goes to the spacers.
    outer->addStretch(0);
    outer->addWidget(columnWidget, 1);
    outer->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. Status card.
    legend_ = new IconLegend(model_.menuBarGlyph());
    column->addWidget(
        stackCard(columnWidget, {new MenuHeader(model_, true), new Hairline(0, nullptr), legend_}));
    column->addSpacing(16);

    // 2. Lid summary, 3. other applications.
    lidSummarySlot_ = slot(new LidSummaryCard(model_), 16, columnWidget);
    column->addWidget(lidSummarySlot_);
    otherSlot_ = slot(new OtherKeepAwakeNote(model_), 16, columnWidget);
    column->addWidget(otherSlot_);

    // 4., 5. Keep awake.
    column->addWidget(sectionTitle(QStringLiteral("Keep awake"), columnWidget));
    column->addWidget(stackCard(columnWidget, {new ManualSection(model_), new Hairline(14, nullptr),
                                               new AgentSection(model_, windows)}));

    // 6., 7. The lid.
    column->addSpacing(16);
    column->addWidget(new LidSectionLabel(11, columnWidget));
    column->addSpacing(8);
    column->addWidget(new LidOption(model_, windows, true, columnWidget));

    // 8., 9. Recent activity.
    column->addSpacing(20);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SectionCaption(QStringLiteral("Recent activity"), columnWidget), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    seeAll_ = new TextButton(QStringLiteral("See all"), Fonts::system(12), Theme::pomelixDeep, columnWidget);
    header->addItem(seeAll_->layoutItem());
    column->addLayout(header);
    column->addSpacing(8);
    recent_ = new RecentActivityCard(columnWidget);
    column->addWidget(recent_);
    connect(seeAll_, &QAbstractButton::clicked, this,
            [this] { model_.setSettingsTab(SettingsTab::activity); });

    // 10. The week.
    weekSection_ = new QWidget(columnWidget);
    auto *week = new QVBoxLayout(weekSection_);
    week->setContentsMargins(0, 20, 0, 0);
    week->setSpacing(0);
    week->addWidget(sectionTitle(QStringLiteral("This week"), weekSection_));
    week_ = new WeekCard(weekSection_);
    week->addWidget(week_);
    column->addWidget(weekSection_);
    column->addStretch(1);

    // Both refreshes run once before the signals are connected, so the first paint already shows
    // the model's state.
    refreshSlots();
    refreshActivity();
    connect(&model_, &AppModel::lidSummaryChanged, this, &HomeView::refreshSlots);
    connect(&model_, &AppModel::decisionChanged, this, &HomeView::refreshSlots);
    connect(&model_, &AppModel::otherKeepAwakeChanged, this, &HomeView::refreshSlots);
    connect(&model_, &AppModel::menuBarGlyphChanged, this,
            [this] { legend_->setCurrent(model_.menuBarGlyph()); });
    connect(&model_, &AppModel::logEntriesChanged, this, &HomeView::refreshActivity);
    // The run history grows with the passes, and the seven days move on with the clock.
    connect(&model_, &AppModel::evaluated, this, &HomeView::refreshActivity);
}

WeekStats HomeView::weekStats(AppModel &model) {
    // A staged value wins: while a preview sets the figures, they are returned as they are and the
    // history is not read.
    if (const auto &staged = model.stagedWeekStats()) {
        return *staged;
    }
    // Otherwise the figures cover seven days ending at the model's view time, computed from the
    // tracker's history and the log.
    return WeekStats::compute(model.tracker().history(), model.logEntries(), model.viewNow(), 7);
}

void HomeView::refreshSlots() {
    lidSummarySlot_->setVisible(model_.lidSummary().has_value());
    // The other-applications slot shows only while the decision is not to keep awake and the
    // otherKeepAwake list is non-empty.
    otherSlot_->setVisible(!model_.decision().keepAwake && !model_.otherKeepAwake().empty());
}

void HomeView::refreshActivity() {
    recent_->setLog(model_.logEntries());
    const WeekStats stats = weekStats(model_);
    week_->setStats(stats);
    // Hiding weekSection_ removes the title and the card together, along with the 20-pixel top
    // margin.
    weekSection_->setVisible(stats.isWorthShowing());
}

int HomeView::heightForWidth(int width) const {
    // The layout's total height at this width includes its margins and skips hidden slots.
    return layout()->totalHeightForWidth(width);
}

void HomeView::paintEvent(QPaintEvent *) {
    // The panel fill under everything matches the colour that stackCard hands to each card's
    // CardCorners.
    QPainter(this).fillRect(rect(), Theme::panel.in(this));
}

} // namespace pelimor
