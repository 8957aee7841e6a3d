#pragma once
// The Activity tab's segmented control: one segment per filter, the chosen one raised on the track.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorUI/window/ActivityFilter.h"
#endif

#include <QWidget>
#include <functional>

namespace pelimor {

class ActivityFilterBar : public QWidget {
    Q_OBJECT
public:
    ActivityFilterBar(ActivityFilter selected, std::function<void(ActivityFilter)> choose,
                      QWidget *parent = nullptr);

    static constexpr int maximumBarWidth = 380;

    ActivityFilter selected() const { return selected_; }
    void setSelected(ActivityFilter filter);
    QRectF segmentRect(ActivityFilter filter) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ActivityFilter selected_;
    std::function<void(ActivityFilter)> choose_;
};

} // namespace pelimor
