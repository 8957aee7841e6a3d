#include "PelimorUI/kit/PomelixSwitch.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/Motion.h"
#include "PelimorUI/kit/Shadow.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pelimor {

PomelixSwitch::PomelixSwitch(const QString &label, Binding<bool> isOn, PomelixSwitchStyle style,
                             QWidget *parent)
    : QAbstractButton(parent), isOn_(std::move(isOn)), style_(style) {
    // A standard two-state control, announced with its label and state whether or not the label
    // is drawn. The platform has no switch role; a check box is the two-state control it offers.
    KitAccessibility::setRole(this, QAccessible::CheckBox);
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFont(Fonts::system(13));
    const bool on = isOn_.get ? isOn_.get() : false;
    setChecked(on);
    position_ = on ? 1 : 0;

    slide_.setDuration(Motion::quickMs);
    slide_.setEasingCurve(Motion::easeOut());
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        position_ = value.toReal();
        update();
    });
    applyStyle();
}

void PomelixSwitch::setSwitchStyle(const PomelixSwitchStyle &style) {
    if (style_ == style) {
        return;
    }
    style_ = style;
    applyStyle();
}

void PomelixSwitch::applyStyle() {
    setSizePolicy(style_.showsLabel ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

QSizeF PomelixSwitch::trackSize(bool small) {
    return small ? QSizeF(26, 16) : QSizeF(32, 19);
}

qreal PomelixSwitch::knobDiameter(bool small) {
    return small ? 12 : 15;
}

void PomelixSwitch::refresh() {
    const bool on = isOn_.get ? isOn_.get() : false;
    if (on == isChecked() && slide_.state() != QAbstractAnimation::Running) {
        position_ = on ? 1 : 0;
        update();
        return;
    }
    setChecked(on);
    const qreal target = on ? 1 : 0;
    slide_.stop();
    if (isVisible() && position_ != target) {
        slide_.setStartValue(position_);
        slide_.setEndValue(target);
        slide_.start();
    } else {
        position_ = target;
        update();
    }
}

void PomelixSwitch::nextCheckState() {
    // The value is the caller's: write the flipped value and show what the caller now holds.
    if (isOn_.set) {
        isOn_.set(!(isOn_.get ? isOn_.get() : false));
    }
    refresh();
}

QRectF PomelixSwitch::trackRect() const {
    const QSizeF track = trackSize(style_.small);
    const qreal x = style_.showsLabel ? width() - track.width() : 0;
    return {x, (height() - track.height()) / 2, track.width(), track.height()};
}

QSize PomelixSwitch::sizeHint() const {
    const QSizeF track = trackSize(style_.small);
    if (!style_.showsLabel) {
        return track.toSize();
    }
    const QFontMetricsF metrics(font());
    const qreal width = std::ceil(metrics.horizontalAdvance(text())) + labelSpacing + track.width();
    const qreal height = std::max(track.height(), std::ceil(metrics.height()));
    return QSizeF(width, height).toSize();
}

QSize PomelixSwitch::minimumSizeHint() const {
    return sizeHint();
}

bool PomelixSwitch::hitButton(const QPoint &pos) const {
    return trackRect().contains(pos);
}

void PomelixSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    const QRectF track = trackRect();

    if (style_.showsLabel) {
        p.setPen(Theme::ink.in(this));
        p.setFont(font());
        p.drawText(QRectF(0, 0, track.left() - labelSpacing, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }

    p.setPen(Qt::NoPen);
    p.setBrush(Theme::mix(Theme::switchOff.in(this), Theme::pomelix.in(this), position_));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const qreal d = knobDiameter(style_.small);
    const qreal travel = track.width() - d - 2 * knobInset;
    const QRectF knob(track.left() + knobInset + travel * position_, track.center().y() - d / 2, d, d);
    QPainterPath knobPath;
    knobPath.addEllipse(knob);
    knobShadow_.draw(p, *this, knobPath, QColor(0, 0, 0, 56), 0.8, QPointF(0, 0.5));
    p.setBrush(Theme::knob.in(this));
    p.drawPath(knobPath);

    if (hasFocus()) {
        // The accent ring shows on the grey track but vanishes on the green one, so an on switch
        // rings in the colour made to stand on the accent; the two cross over as the knob slides.
        // On the capsule's own edge: a ring outside it would be clipped square by the widget's
        // bounds, which end at the track.
        Theme::paintFocusRing(p, this, track, track.height() / 2, position_);
    }
}

} // namespace pelimor
