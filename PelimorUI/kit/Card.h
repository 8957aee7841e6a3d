#pragma once
// A card: a rounded surface with a 1-wide outline, holding whatever layout is set on it. Notes are
// cards in a note tone's colours.

#include "PelimorUI/kit/Color.h"
#include "PelimorUI/kit/Theme.h"

#include <QWidget>

class QPainter;

namespace pelimor {

class Card : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal panelRadius = 11;
    static constexpr qreal windowRadius = 12;
    /// Small cards inside forms.
    static constexpr qreal formRadius = 8;

    explicit Card(qreal radius, QWidget *parent = nullptr);
    Card(qreal radius, NoteColors colors, QWidget *parent = nullptr);

    void setColors(NoteColors colors);
    NoteColors colors() const { return colors_; }
    qreal radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    /// The rounded surface and its outline, over the whole widget.
    void drawSurface(QPainter &p) const;

private:
    qreal radius_;
    NoteColors colors_;
};

} // namespace pelimor
