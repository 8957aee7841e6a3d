#pragma once
// The application's own switch: a capsule track, green when on, with a white knob that slides to the
// trailing end. The on state belongs to the caller, reached through a binding: a click on the track
// writes the flipped value, and the caller calls `refresh()` when the value changes elsewhere. The
// label, shown or not, is what assistive technologies announce with the state.

#include "PelimorUI/kit/Binding.h"
#include "PelimorUI/kit/Shadow.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace pelimor {

struct PomelixSwitchStyle {
    /// 26 × 16 with a 12 knob instead of 32 × 19 with a 15 knob.
    bool small = false;
    /// The label at the leading edge and the track at the trailing edge; otherwise the track alone.
    bool showsLabel = true;

    bool operator==(const PomelixSwitchStyle &) const = default;
};

class PomelixSwitch : public QAbstractButton {
    Q_OBJECT
public:
    PomelixSwitch(const QString &label, Binding<bool> isOn, PomelixSwitchStyle style = {},
                  QWidget *parent = nullptr);

    const PomelixSwitchStyle &switchStyle() const { return style_; }
    void setSwitchStyle(const PomelixSwitchStyle &style);

    /// Reads the bound value again; a change slides the knob across while the switch is shown.
    void refresh();

    static QSizeF trackSize(bool small);
    static qreal knobDiameter(bool small);
    /// Space between the knob and the track's edge.
    static constexpr qreal knobInset = 2;
    static constexpr qreal labelSpacing = 12;

    /// Where the track is drawn; the only part that takes clicks.
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override;

private:
    void applyStyle();

    Binding<bool> isOn_;
    PomelixSwitchStyle style_;
    /// 0 with the knob at the leading end, 1 at the trailing end; animated in between.
    qreal position_ = 0;
    QVariantAnimation slide_;
    Shadow::Kept knobShadow_;
};

} // namespace pelimor
