/*
 * Lays out an option card as a row: a symbol tile, a column with title and subtitle, and an
 * optional trailing control, all on a cached card face. The tile reads the card's look and symbol
 * at each paint. It caches its drawing as a pixmap keyed by symbol, colours and scale, and draws
 * directly when the window is not shown on screen. The setters act only when the value differs,
 * then ask for a repaint or new geometry.
 */
#include "PelimorUI/panel/OptionCard.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/panel/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

namespace pelimor {

class OptionCard::Tile : public QWidget {
public:
    Tile(OptionCard *card) : QWidget(card), card_(card) {
        // Rounded to whole pixels, so a side of 36.5 becomes 37.
        const int side = static_cast<int>(std::lround(card->look_.tileSide));
        setFixedSize(side, side);
        KitAccessibility::markDecorative(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The drawn symbols cost more than the rest of the card; draw the tile once per look.
        const Look &look = card_->look_;
        const QColor fill = look.tileFill.in(this);
        const QColor ink = look.iconColor.in(this);
        const auto draw = [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(ContinuousCorners::path(rect(), look.tileRadius));
            QRectF box(0, 0, look.iconSize, look.iconSize);
            box.moveCenter(QRectF(rect()).center());
            SystemSymbol::paint(p, card_->symbol_, box, ink, look.iconWeight);
        };
        if (window()->testAttribute(Qt::WA_DontShowOnScreen)) {
            // A picture at any scale: drawn afresh, sharp at that scale.
            QPainter p(this);
            draw(p);
            return;
        }
        const qreal scale = devicePixelRatioF();
        // The tile's size is fixed, so the key leaves it out.
        const QString key = card_->symbol_ + fill.name() + ink.name() + QString::number(scale);
        if (key != key_ || picture_.isNull()) {
            key_ = key;
            // Sized in device pixels: at scale 2, a tile 36 square gets a pixmap 72 square that
            // draws at a logical 36.
            picture_ = QPixmap((QSizeF(size()) * scale).toSize());
            picture_.setDevicePixelRatio(scale);
            picture_.fill(Qt::transparent);
            QPainter p(&picture_);
            draw(p);
        }
        QPainter(this).drawPixmap(0, 0, picture_);
    }

private:
    OptionCard *card_;
    QString key_;
    QPixmap picture_;
};

OptionCard::OptionCard(const Look &look, QWidget *parent)
    : CachedCard(look.radius, NoteColors{Theme::surface, look.border}, parent), look_(look) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row_ = new QHBoxLayout(this);
    const int vertical = static_cast<int>(std::lround(look.verticalPadding));
    row_->setContentsMargins(14, vertical, 14, vertical);
    row_->setSpacing(12);
    tile_ = new Tile(this);
    row_->addWidget(tile_, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    // A title too long for the row wraps rather than losing its end.
    title_ = new ThemedLabel(QString(), Fonts::system(13, QFont::DemiBold), Theme::ink, true, this);
    subtitle_ = new ThemedLabel(QString(), Fonts::system(11), Theme::secondary, true, this);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row_->addLayout(texts, 1);
    // Keeps a gap between the texts and any control that `setControl` adds later.
    row_->addSpacing(8);
}

void OptionCard::setSymbol(const QString &name) {
    if (symbol_ != name) {
        symbol_ = name;
        // Only the tile repaints; a new symbol changes its cache key, so the picture is drawn
        // again.
        tile_->update();
    }
}

void OptionCard::setTitle(const QString &title) {
    if (title_->text() != title) {
        title_->setText(title);
        // New text can change the label's height, so the layout is asked to measure again.
        title_->updateGeometry();
    }
}

void OptionCard::setSubtitle(const QString &subtitle) {
    if (subtitle_->text() != subtitle) {
        subtitle_->setText(subtitle);
        subtitle_->updateGeometry();
    }
}

void OptionCard::setSubtitleWraps(bool wraps) {
    subtitle_->setWordWrap(wraps);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width, a wrapping subtitle grows taller as the row narrows.
    policy.setHeightForWidth(wraps);
    subtitle_->setSizePolicy(policy);
}

void OptionCard::setControl(QWidget *control) {
    if (control_ == control) {
        return;
    }
    // The previous control is deleted, so a caller must not keep using it; passing null only
    // removes it.
    delete control_;
    control_ = control;
    if (control_) {
        control_->setParent(this);
        // Added after the spacing, so the control always sits at the row's end.
        row_->addWidget(control_, 0, Qt::AlignVCenter);
        control_->show();
    }
}

} // namespace pelimor
