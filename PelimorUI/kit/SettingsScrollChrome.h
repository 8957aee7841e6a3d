#pragma once
// Scrolls one tab's content under the main window's title strip: the page starts `top` below the
// strip's top edge and scrolls up beneath it, the desktop's scroll bars give way to the slim
// `SettingsScroller`, and `scrolled` tells the title strip whether the page has left its top.

#include "PelimorUI/kit/Binding.h"
#include "PelimorUI/kit/ScrollMetrics.h"
#include "PelimorUI/kit/SettingsScroller.h"

#include <QWidget>

class QScrollArea;

namespace pelimor {

class SettingsScrollChrome : public QWidget {
    Q_OBJECT
public:
    /// Takes `content` (a plain widget with a natural height) as the scrolled page. The scroller
    /// keeps `scrollerTop` below the chrome's top edge: clear of the title strip for a tab that
    /// reaches under it, less for a page that starts below the strip.
    SettingsScrollChrome(Binding<bool> scrolled, qreal top, QWidget *content, QWidget *parent = nullptr,
                         int scrollerTop = SettingsScrollChrome::scrollerTop);

    /// The scroller's distance from the top edge, the bottom edge and the trailing edge.
    static constexpr int scrollerTop = 54;
    static constexpr int scrollerBottom = 6;
    static constexpr int scrollerTrailing = 3;

    /// A scrolled page: `content` below `top` points of room, on the window's background. The
    /// chrome makes its own; a plain scroll area under the title strip uses one as well.
    static QWidget *page(qreal top, QWidget *content);

    const ScrollMetrics &metrics() const { return metrics_; }
    /// Null while everything fits (up to one point over).
    SettingsScroller *scroller() const;
    QScrollArea *scrollArea() const;
    double lastScroll() const { return lastScroll_; }
    /// The steady clock the last scroll is stamped with; tests move it by hand.
    void setClock(SettingsScroller::Clock clock);
    /// Scrolls the page so that `offset` points of it are above the container's top.
    void scrollTo(double offset);
    /// Measures the scroll geometry again; runs on every scroll and resize by itself.
    void measure();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    /// The wheel over the scroller scrolls the page as it does anywhere else.
    void wheelEvent(QWheelEvent *event) override;

private:
    class PageArea;

    void placeScroller();
    /// Ends the viewport where the scroller begins while the page is wider than the chrome.
    void keepTrailingRoom();

    Binding<bool> scrolled_;
    qreal top_;
    int scrollerTop_;
    PageArea *area_;
    QWidget *page_;
    ScrollMetrics metrics_;
    double lastScroll_;
    SettingsScroller::Clock clock_;
    SettingsScroller *scroller_;
};

} // namespace pelimor
