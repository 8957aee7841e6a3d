#include "PelimorUI/window/TitleBar.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Motion.h"
#include "PelimorUI/kit/Theme.h"

#include <QPainter>

namespace pelimor {

namespace {
/// The desktop offers no blur behind a child widget; the panel colour this much opaque stands in for
/// the lightest frosted material: content below shows through faintly, text under the title does not
/// compete with it.
constexpr qreal materialOpacity = 0.86;
} // namespace

TitleBar::TitleBar(const QString &title, bool scrolled, QWidget *parent)
    : QWidget(parent), title_(title), scrolled_(scrolled), backing_(scrolled ? 1 : 0) {
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fade_.setDuration(Motion::quickMs);
    fade_.setEasingCurve(Motion::easeOut());
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        backing_ = value.toReal();
        update();
    });
}

void TitleBar::setTitle(const QString &title) {
    if (title_ == title) {
        return;
    }
    title_ = title;
    setAccessibleName(title);
    update();
}

void TitleBar::setScrolled(bool scrolled) {
    if (scrolled_ == scrolled) {
        return;
    }
    scrolled_ = scrolled;
    fade_.stop();
    const qreal target = scrolled ? 1 : 0;
    if (!isVisible()) {
        // Nothing to watch fade: take the end value at once.
        backing_ = target;
        update();
        return;
    }
    fade_.setStartValue(backing_);
    fade_.setEndValue(target);
    fade_.start();
}

void TitleBar::finishFade() {
    if (fade_.state() == QAbstractAnimation::Running) {
        fade_.setCurrentTime(fade_.duration());
    }
    fade_.stop();
    backing_ = scrolled_ ? 1 : 0;
    update();
}

QSize TitleBar::sizeHint() const {
    return {400, stripHeight};
}

void TitleBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (backing_ > 0) {
        p.setOpacity(backing_);
        p.fillRect(rect(), QColor(Theme::panel.in(this).red(), Theme::panel.in(this).green(),
                                  Theme::panel.in(this).blue(), static_cast<int>(materialOpacity * 255)));
        p.fillRect(QRectF(0, stripHeight - 1, width(), 1), Theme::titleBarLine.in(this));
        p.setOpacity(1);
    }
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(Fonts::system(13, QFont::Bold));
    p.setPen(Theme::ink.in(this));
    p.drawText(QRectF(0, 0, width(), stripHeight), Qt::AlignCenter, title_);
}

} // namespace pelimor
