/*
 * Builds an option card as one horizontal row: a reserved square for the tile, a column holding
 * title and subtitle, a spacing, and an optional trailing control. The tile is not a widget. Card
 * first paints the surface and outline, then paintEvent draws the tile's rounded fill and symbol
 * into the square the row gives it. Each setter compares before changing anything, so setting an
 * equal value causes no repaint or relayout.
 */
#include "PelimorUI/kit/OptionCard.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/ThemedText.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace pelimor {

OptionCard::OptionCard(const Look &look, QWidget *parent)
    : Card(look.radius, NoteColors{Theme::surface, look.border}, parent), look_(look) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row_ = new QHBoxLayout(this);
    // Padding is rounded to whole pixels: a verticalPadding of 12.4 gives 12 above and below.
    const int vertical = static_cast<int>(std::lround(look.verticalPadding));
    row_->setContentsMargins(14, vertical, 14, vertical);
    row_->setSpacing(12);
    // The tile's place in the row; the card draws the tile there.
    tile_ = DrawnSpace::square(static_cast<int>(std::lround(look.tileSide)));
    row_->addItem(tile_);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    // A title too long for the row wraps rather than losing its end.
    title_ = new ThemedText(QString(), Fonts::system(13, QFont::DemiBold), Theme::ink,
                            ThemedText::Shape::wrap, this);
    subtitle_ = new ThemedText(QString(), Fonts::system(11), Theme::secondary, ThemedText::Shape::wrap, this);
    // The card is laid out on the font's whole-pixel lines.
    title_->setLineBox(ThemedText::LineBox::font);
    subtitle_->setLineBox(ThemedText::LineBox::font);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // Stretch 1 hands all spare width to the texts, which pushes the control to the trailing edge.
    row_->addLayout(texts, 1);
    row_->addSpacing(8);
}

QRect OptionCard::tileRect() const {
    return tile_->centredSquare(static_cast<int>(std::lround(look_.tileSide)));
}

void OptionCard::paintEvent(QPaintEvent *event) {
    Card::paintEvent(event);
    const QRect tile = tileRect();
    // The tile drawing is skipped when the repainted area misses it, as after a title change.
    if (!tile.intersects(event->rect())) {
        return;
    }
    QPainter p(this);
    // Clipped to the tile and moved to its corner, so the path and the symbol are drawn in
    // tile-local coordinates starting at 0, 0.
    p.setClipRect(tile);
    p.translate(tile.topLeft());
    const QRect area(QPoint(), tile.size());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look_.tileFill.in(this));
    p.drawPath(ContinuousCorners::path(area, look_.tileRadius));
    QRectF box(0, 0, look_.iconSize, look_.iconSize);
    box.moveCenter(QRectF(area).center());
    SystemSymbol::paint(p, symbol_, box, look_.iconColor.in(this), look_.iconWeight);
}

void OptionCard::setSymbol(const QString &name) {
    if (symbol_ != name) {
        symbol_ = name;
        // Only the tile's square needs repainting; the texts are unaffected.
        update(tileRect());
    }
}

void OptionCard::setTitle(const QString &title) {
    if (title_->text() != title) {
        title_->setText(title);
        // A new text can change the wrapped height, so the layout is told to ask for the size
        // again.
        title_->updateGeometry();
    }
}

void OptionCard::setSubtitle(const QString &subtitle) {
    if (subtitle_->text() != subtitle) {
        subtitle_->setText(subtitle);
        subtitle_->updateGeometry();
    }
}

void OptionCard::setControl(QWidget *control) {
    if (control_ == control) {
        return;
    }
    // The previous control is destroyed, not just removed, because the card owns it.
    delete control_;
    control_ = control;
    if (control_) {
        control_->setParent(this);
        row_->addWidget(control_, 0, Qt::AlignVCenter);
        // A widget added to a parent that is already visible stays hidden unless shown explicitly.
        control_->show();
    }
}

} // namespace pelimor
