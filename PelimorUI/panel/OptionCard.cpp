#include "PelimorUI/panel/OptionCard.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/panel/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace pelimor {

class OptionCard::Tile : public QWidget {
public:
    Tile(OptionCard *card) : QWidget(card), card_(card) {
        const int side = static_cast<int>(std::lround(card->look_.tileSide));
        setFixedSize(side, side);
        KitAccessibility::markDecorative(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Look &look = card_->look_;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(look.tileFill.in(this));
        p.drawPath(ContinuousCorners::path(rect(), look.tileRadius));
        QRectF box(0, 0, look.iconSize, look.iconSize);
        box.moveCenter(QRectF(rect()).center());
        SystemSymbol::paint(p, card_->symbol_, box, look.iconColor.in(this), look.iconWeight);
    }

private:
    OptionCard *card_;
};

OptionCard::OptionCard(const Look &look, QWidget *parent)
    : Card(look.radius, NoteColors{Theme::surface, look.border}, parent), look_(look) {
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
    row_->addSpacing(8);
}

void OptionCard::setSymbol(const QString &name) {
    if (symbol_ != name) {
        symbol_ = name;
        tile_->update();
    }
}

void OptionCard::setTitle(const QString &title) {
    if (title_->text() != title) {
        title_->setText(title);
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
    policy.setHeightForWidth(wraps);
    subtitle_->setSizePolicy(policy);
}

void OptionCard::setControl(QWidget *control) {
    if (control_ == control) {
        return;
    }
    delete control_;
    control_ = control;
    if (control_) {
        control_->setParent(this);
        row_->addWidget(control_, 0, Qt::AlignVCenter);
        control_->show();
    }
}

} // namespace pelimor
