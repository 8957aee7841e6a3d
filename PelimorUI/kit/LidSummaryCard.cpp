/*
 * Mirrors the model's optional lid summary in a neutral note. The constructor builds a title row
 * with Dismiss, a headline, a column for per-agent lines and a power line, then connects
 * lidSummaryChanged to refresh, which hides or shows the card and rewrites every text from the
 * summary. Dismiss only clears the model's summary; hiding is left to refresh. shownLines reads
 * back what the widgets currently hold.
 */
#include "PelimorUI/kit/LidSummaryCard.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelimor {

LidSummaryCard::LidSummaryCard(AppModel &model, QWidget *parent)
    : Note(Note::Tone::neutral, parent), model_(model) {
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    // The card is laid out on the font's whole-pixel lines.
    auto *title =
        new ThemedText(QStringLiteral("While the lid was closed"), Fonts::system(12, QFont::DemiBold),
                       Theme::ink, ThemedText::Shape::line, this);
    title->setLineBox(ThemedText::LineBox::font);
    header->addWidget(title, 0, Qt::AlignBottom);
    header->addStretch(1);
    auto *dismiss = new TextButton(QStringLiteral("Dismiss"), Fonts::system(11), Theme::secondary, this);
    header->addItem(dismiss->layoutItem());
    // The button does not hide the card itself; refresh hides it whenever the model holds no
    // summary.
    connect(dismiss, &QAbstractButton::clicked, this, [this] { model_.setLidSummary(std::nullopt); });
    addLayout(header);

    headline_ = new ThemedText(QString(), Fonts::system(12), Theme::body, ThemedText::Shape::wrap, this);
    headline_->setLineBox(ThemedText::LineBox::font);
    addItem(headline_);
    agents_ = new QWidget(this);
    auto *agentColumn = new QVBoxLayout(agents_);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(8);
    addItem(agents_);
    power_ = new ThemedText(QString(), Fonts::system(11), Theme::secondary, ThemedText::Shape::wrap, this);
    power_->setLineBox(ThemedText::LineBox::font);
    addItem(power_);

    connect(&model_, &AppModel::lidSummaryChanged, this, &LidSummaryCard::refresh);
    // Run once here so a summary already held before the connection is shown at once.
    refresh();
}

void LidSummaryCard::refresh() {
    const std::optional<LidSummary> &summary = model_.lidSummary();
    // Shown again only inside a view; a card of its own is never made a window by a summary.
    if (!summary) {
        // A card with no parent is never shown, since show() on a parentless widget would open it
        // as a top-level window.
        hide();
    } else if (parentWidget()) {
        show();
    }
    // The agent labels are rebuilt from scratch on each refresh; deleting the old ones first keeps
    // lines from piling up, and Qt drops a deleted widget from its layout.
    for (QWidget *old : agents_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        delete old;
    }
    if (!summary) {
        return;
    }
    headline_->setText(QString::fromStdString(summary->headline()));
    const std::vector<std::string> lines = summary->agentLines();
    for (const std::string &line : lines) {
        auto *label = new ThemedText(QString::fromStdString(line), Fonts::system(11), Theme::body,
                                     ThemedText::Shape::wrap, agents_);
        label->setLineBox(ThemedText::LineBox::font);
        agents_->layout()->addWidget(label);
        // A child added to a parent that is already shown starts hidden, so each new label is
        // shown explicitly.
        label->show();
    }
    // With no agent lines the empty column is hidden so it takes no room or spacing in the card.
    agents_->setVisible(!lines.empty());
    power_->setText(QString::fromStdString(summary->powerLine()));
    // Any listed safety stop turns the power line to the danger colour; otherwise it stays
    // secondary.
    power_->setColor(summary->safetyStops.empty() ? Theme::secondary : Theme::danger);
    // New texts and a changed number of lines alter the card's height, so the layout is asked to
    // measure again.
    updateGeometry();
}

QStringList LidSummaryCard::shownLines() const {
    QStringList lines{QStringLiteral("While the lid was closed")};
    // Without a summary the list is empty, not just the title.
    if (!model_.lidSummary()) {
        return {};
    }
    lines << headline_->text();
    // The agent column's labels are read in the order they were added, which is the summary's
    // order.
    for (auto *line : agents_->findChildren<ThemedText *>(Qt::FindDirectChildrenOnly)) {
        lines << line->text();
    }
    lines << power_->text();
    return lines;
}

} // namespace pelimor
