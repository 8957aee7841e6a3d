#pragma once
// The panel's option card: an icon tile, a title with a subtitle under it, and a control at the
// trailing edge, on a rounded surface with a thin outline. The lid and screen options and the update
// row are such cards; they differ in sizes, colours and the control.

#include "PelimorUI/kit/Card.h"
#include "PelimorUI/kit/DrawnSpace.h"

#include <QString>

class QHBoxLayout;

namespace pelimor {

class ThemedText;

class OptionCard : public Card {
    Q_OBJECT
public:
    struct Look {
        qreal verticalPadding = 12;
        qreal radius = Card::panelRadius;
        qreal tileSide = 32;
        qreal tileRadius = 8;
        qreal iconSize = 14;
        QFont::Weight iconWeight = QFont::Normal;
        Color iconColor = Theme::pomelixDeep;
        Color tileFill = Theme::lidTile;
        Color border = Theme::cardBorder;
    };

    OptionCard(const Look &look, QWidget *parent = nullptr);

    void setSymbol(const QString &name);
    QString symbol() const { return symbol_; }
    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    /// The control at the trailing edge, owned by the card; null takes it away.
    void setControl(QWidget *control);
    QWidget *control() const { return control_; }

    ThemedText *titleLabel() const { return title_; }
    ThemedText *subtitleLabel() const { return subtitle_; }
    const Look &look() const { return look_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    /// Where the tile is drawn.
    QRect tileRect() const;

    Look look_;
    QString symbol_;
    DrawnSpace *tile_; // owned by the row
    ThemedText *title_;
    ThemedText *subtitle_;
    QHBoxLayout *row_;
    QWidget *control_ = nullptr;
};

} // namespace pelimor
