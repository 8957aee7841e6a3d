#pragma once
// A segmented control: segments side by side on a rounded track, the selected one raised on a
// lighter fill with a faint shadow. Each segment is a plain button whose whole area takes clicks.
// Selection is the owner's to set; a click never changes it by itself.

#include "PelimorUI/kit/Shadow.h"

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;

namespace pelimor {

class Segment : public QAbstractButton {
public:
    /// A text label in the system font at `fontSize`, with the paddings around it.
    Segment(const QString &text, qreal fontSize, int horizontalPadding, int verticalPadding, QWidget *parent);
    /// A system symbol `size` wide in place of a text.
    static Segment *symbol(const QString &name, qreal size, int verticalPadding, QWidget *parent);

    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// The least width that shows the label whole in its selected (semibold) look, with a little room.
    int neededWidth() const;

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont(bool selected) const;

    qreal fontSize_;
    int horizontal_;
    int vertical_;
    QString symbol_;
    Shadow::Kept shadow_;
};

/// The rounded track the segments sit on, 2 apart and 2 in from its edge.
class SegmentTrack : public QWidget {
public:
    explicit SegmentTrack(QWidget *parent);
    /// Where the segments go.
    QHBoxLayout *row() const { return layout_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *layout_;
};

} // namespace pelimor
