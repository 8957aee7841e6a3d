#include "PelimorUI/kit/ModeRow.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelimor {

ModeRow::ModeRow(const QString &title, const QString &subtitle, std::function<bool()> isOn,
                 std::function<void(bool)> set, PanelBuilder panel, QWidget *parent)
    : QWidget(parent), isOn_(std::move(isOn)), build_(std::move(panel)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The head's texts and switch lie straight on the row, in a line of their own.
    auto *head = new QHBoxLayout;
    head->setContentsMargins(14, 12, 14, 12);
    head->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel =
        new ThemedText(title, Fonts::system(13, QFont::DemiBold), Theme::ink, ThemedText::Shape::line, this);
    auto *subtitleLabel =
        new ThemedText(subtitle, Fonts::system(11), Theme::secondary, ThemedText::Shape::line, this);
    subtitleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row is laid out on the font's whole-pixel lines.
    titleLabel->setLineBox(ThemedText::LineBox::font);
    subtitleLabel->setLineBox(ThemedText::LineBox::font);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    head->addLayout(texts, 1);
    // The title is drawn apart from the switch, which still carries it as its name.
    switch_ = new PomelixSwitch(title, Binding<bool>{isOn_, std::move(set)}, PomelixSwitchStyle{false, false},
                                this);
    head->addWidget(switch_, 0, Qt::AlignVCenter);
    column_->addLayout(head);
    refresh();
}

void ModeRow::refresh() {
    const bool on = isOn_();
    switch_->refresh();
    if (on && !panel_ && build_) {
        panel_ = new QWidget(this);
        auto *column = new QVBoxLayout(panel_);
        column->setContentsMargins(14, 2, 14, 14);
        column->setSpacing(10);
        build_(panel_, column);
        column_->addWidget(panel_);
        panel_->show();
    } else if (!on && panel_) {
        delete panel_;
        panel_ = nullptr;
    }
}

} // namespace pelimor
