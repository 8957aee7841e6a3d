#include "PelimorUI/window/LabeledText.h"

#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/FormText.h"

#include <QVBoxLayout>

namespace pelimor {

LabeledText::LabeledText(const QString &title, const QString &hint, QWidget *parent)
    : LabeledText(title, hint, Theme::secondary, parent) {}

LabeledText::LabeledText(const QString &title, const QString &hint, Color hintColor, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(lineSpacing);
    title_ = new FormText(title, FormStyle::body(), Theme::ink, true, this);
    column->addWidget(title_);
    if (!hint.isEmpty()) {
        hint_ = new FormText(hint, FormStyle::caption(), hintColor, true, this);
        column->addWidget(hint_);
    }
    setAccessibleName(title);
    setAccessibleDescription(hint);
}

QString LabeledText::title() const {
    return title_->text();
}

QString LabeledText::hint() const {
    return hint_ != nullptr ? hint_->text() : QString();
}

} // namespace pelimor
