#pragma once
// What happened while the lid was closed, shown while the controller holds a summary: a neutral
// note with the time kept awake, the agents that worked and the battery and heat. "Dismiss" clears
// the controller's summary, so the card leaves every view that shows it.

#include "PelimorUI/kit/Note.h"

namespace pelimor {

class AppModel;
class ThemedText;

class LidSummaryCard : public Note {
    Q_OBJECT
public:
    LidSummaryCard(AppModel &model, QWidget *parent = nullptr);

    /// The texts shown, top to bottom, the title first.
    QStringList shownLines() const;
    /// The power line, coloured by whether a safety stop happened.
    ThemedText *powerLine() const { return power_; }

private:
    void refresh();

    AppModel &model_;
    ThemedText *headline_;
    QWidget *agents_;
    ThemedText *power_;
};

} // namespace pelimor
