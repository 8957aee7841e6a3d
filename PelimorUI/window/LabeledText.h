#pragma once
// A title over a hint: the label of a setting whose meaning needs a sentence. Both texts are shown
// as given and wrap as needed; an empty hint leaves the title alone.

#include "PelimorUI/kit/Color.h"
#include "PelimorUI/kit/Theme.h"

#include <QWidget>

namespace pelimor {

class ThemedText;

class LabeledText : public QWidget {
    Q_OBJECT
public:
    LabeledText(const QString &title, const QString &hint, QWidget *parent = nullptr);
    /// With the hint in `hintColor` (the Agents tab's secondary colour differs from the palette's).
    LabeledText(const QString &title, const QString &hint, Color hintColor, QWidget *parent = nullptr);

    static constexpr int lineSpacing = 2;

    QString title() const;
    QString hint() const;

private:
    ThemedText *title_;
    ThemedText *hint_ = nullptr;
};

} // namespace pelimor
