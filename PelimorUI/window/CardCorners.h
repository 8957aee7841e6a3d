#pragma once
// Clips a card's content to its rounded shape. Qt cannot clip child widgets to a curve without
// jagged edges, so this lays itself over the card, takes no clicks, and paints the window's
// background outside the rounded shape and the card's outline on it: content that reaches the card's
// edges (a header's wash, a table's banded rows) ends at the rounded corners.

#include "PelimorUI/kit/Card.h"

#include <QWidget>

namespace pelimor {

class CardCorners : public QWidget {
public:
    /// Follows `card`'s size; `background` is what lies around the card.
    CardCorners(Card *card, Color background);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Card *card_;
    Color background_;
};

} // namespace pelimor
