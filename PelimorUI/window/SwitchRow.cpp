/*
 * Lays out a settings row from a label widget and a PomelixSwitch side by side. Both constructors
 * hand their label to build, which makes the layout and the switch. The title is kept so the
 * switch, which draws no label of its own, can still be named for assistive technologies. refresh
 * passes straight to the switch so it reads its binding again.
 */
#include "PelimorUI/window/SwitchRow.h"

#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/LabeledText.h"
#include "PelimorUI/window/SettingRow.h"

#include <QHBoxLayout>

namespace pelimor {

SwitchRow::SwitchRow(const QString &title, const QString &hint, Binding<bool> setting, QWidget *parent)
    : QWidget(parent), title_(title) {
    build(new LabeledText(title, hint, this), std::move(setting));
}

SwitchRow::SwitchRow(const QString &title, Binding<bool> setting, QWidget *parent)
    : QWidget(parent), title_(title) {
    // The one-line form uses a wrapping ThemedText in the form's body font, so a long title breaks
    // onto more lines instead of being cut.
    build(new ThemedText(title, FormStyle::body(), Theme::ink, ThemedText::Shape::wrap, this),
          std::move(setting));
}

void SwitchRow::build(QWidget *label, Binding<bool> setting) {
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    // The same gap as a SettingRow, so switch rows and other rows line up in one form.
    line->setSpacing(SettingRow::spacing);
    // Stretch 1 on the label and 0 on the switch keep the switch at its natural width at the
    // trailing edge.
    line->addWidget(label, 1, Qt::AlignVCenter);
    // The label stands at the leading edge, so the switch draws its track alone; it still carries
    // the label's words for assistive technologies.
    switch_ = new PomelixSwitch(title_, std::move(setting),
                                PomelixSwitchStyle{.small = false, .showsLabel = false}, this);
    switch_->setAccessibleName(title_);
    line->addWidget(switch_, 0, Qt::AlignVCenter);
}

void SwitchRow::refresh() {
    switch_->refresh();
}

} // namespace pelimor
