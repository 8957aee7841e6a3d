#include "PelimorUI/window/SettingRow.h"

#include "PelimorUI/window/LabeledText.h"

#include <QHBoxLayout>

namespace pelimor {

SettingRow::SettingRow(const QString &title, const QString &hint, QWidget *control, QWidget *parent)
    : QWidget(parent), control_(control) {
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    label_ = new LabeledText(title, hint, this);
    line->addWidget(label_, 1, Qt::AlignVCenter);
    // The label takes the flexible space; the layout's spacing is the gap's minimum.
    static_assert(spacing >= minimumGap);
    control->setParent(this);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    control->setAccessibleName(title);
    line->addWidget(control, 0, Qt::AlignVCenter);
}

} // namespace pelimor
