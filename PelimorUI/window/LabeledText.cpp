/*
 * Builds the two-part label: a wrapping title in the body font and, only for a non-empty hint, a
 * wrapping hint in the caption font below it. The title and hint also become the accessible name
 * and description.
 */
#include "PelimorUI/window/LabeledText.h"

#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/FormStyle.h"

#include <QVBoxLayout>

namespace pelimor {

LabeledText::LabeledText(const QString &title, const QString &hint, QWidget *parent)
    : LabeledText(title, hint, Theme::secondary, parent) {}

LabeledText::LabeledText(const QString &title, const QString &hint, Color hintColor, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(lineSpacing);
    title_ = new ThemedText(title, FormStyle::body(), Theme::ink, ThemedText::Shape::wrap, this);
    column->addWidget(title_);
    if (!hint.isEmpty()) {
        hint_ = new ThemedText(hint, FormStyle::caption(), hintColor, ThemedText::Shape::wrap, this);
        column->addWidget(hint_);
    }
    setAccessibleName(title);
    setAccessibleDescription(hint);
}

QString LabeledText::title() const {
    return title_->text();
}

QString LabeledText::hint() const {
    // With no hint widget, the hint reads back as an empty QString, like the empty hint that was
    // given.
    return hint_ != nullptr ? hint_->text() : QString();
}

} // namespace pelimor
