#pragma once
// The main window's slim scroller: a faint track with a dark thumb, shown while the user scrolls,
// hovers over it or drags its thumb, and faded out otherwise. Where the desktop keeps its scroll bars
// always shown, so does this one. Dragging the thumb scrolls the page in proportion; a click on the
// track beside the thumb does nothing.

#include "PelimorUI/kit/ScrollMetrics.h"

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace pelimor {

class SettingsScroller : public QWidget {
    Q_OBJECT
public:
    /// Seconds on a steady clock.
    using Clock = std::function<double()>;

    SettingsScroller(ScrollMetrics metrics, double lastScroll, std::function<void(double)> scrollTo,
                     QWidget *parent = nullptr);

    static constexpr int columnWidth = 11;
    static constexpr qreal minimumThumb = 28;
    /// How long the scroller stays after the last scroll.
    static constexpr double lingerSeconds = 1.2;

    /// The steady clock `lastScroll` is read on; tests move it by hand.
    void setClock(Clock clock);
    static double steadyNow();

    void setMetrics(ScrollMetrics metrics);
    const ScrollMetrics &metrics() const { return metrics_; }
    void setLastScroll(double lastScroll);
    /// Whether the desktop shows scroll bars all the time; read from the style unless set.
    void setAlwaysShown(bool alwaysShown);

    /// Whether the scroller is to be shown now.
    bool visible() const;
    bool hovering() const { return hovering_; }
    std::optional<double> dragStart() const { return dragStart_; }

    /// The thumb's length and its distance from the top of the column, for a column `columnHeight`
    /// high.
    struct Thumb {
        qreal length;
        qreal position;
        qreal travel;
    };
    static Thumb thumb(const ScrollMetrics &metrics, qreal columnHeight);
    QRectF thumbRect() const;

    /// Looks at `visible()` again and fades to it.
    void refreshVisibility();
    /// 0 transparent to 1 opaque, mid-fade in between.
    qreal opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ScrollMetrics metrics_;
    double lastScroll_;
    std::function<void(double)> scrollTo_;
    Clock clock_;
    std::optional<bool> alwaysShown_;
    bool hovering_ = false;
    std::optional<double> dragStart_;
    bool pressedOnThumb_ = false;
    qreal pressY_ = 0;
    qreal opacity_ = 0;
    bool shown_ = false;
    QVariantAnimation fade_;
    /// Fades the scroller out when the time after the last scroll runs out, not at some later redraw.
    QTimer linger_;
};

} // namespace pelimor
