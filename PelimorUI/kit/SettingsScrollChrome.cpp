#include "PelimorUI/kit/SettingsScrollChrome.h"

#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/WheelGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pelimor {

namespace {

/// The scrolled page: the tab's content below `top` points of room, on the window's background.
class Page : public QWidget {
public:
    Page(qreal top, QWidget *content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, static_cast<int>(std::lround(top)), 0, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
};

} // namespace

/// The scroll area, which can keep room along its trailing edge for the scroller.
class SettingsScrollChrome::PageArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    void setTrailingRoom(int room) {
        if (viewportMargins().right() != room) {
            setViewportMargins(0, 0, room, 0);
        }
    }
};

QWidget *SettingsScrollChrome::page(qreal top, QWidget *content) {
    return new Page(top, content);
}

SettingsScrollChrome::SettingsScrollChrome(Binding<bool> scrolled, qreal top, QWidget *content,
                                           QWidget *parent, int scrollerTop)
    : QWidget(parent), scrolled_(std::move(scrolled)), top_(top), scrollerTop_(scrollerTop),
      area_(new PageArea(this)), page_(page(top, content)),
      lastScroll_(-std::numeric_limits<double>::infinity()), clock_(&SettingsScroller::steadyNow) {
    WheelGuard::install();
    area_->setFrameShape(QFrame::NoFrame);
    // The page's controls are the Tab key's stops, each scrolled into sight as it is reached; the
    // area itself would be a stop that shows nothing.
    area_->setFocusPolicy(Qt::NoFocus);
    area_->setWidgetResizable(true);
    // A window made narrower than the page can be (a tiling window manager does not honour the
    // window's smallest size) scrolls the page sideways; at any width the page holds, no bar shows.
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->viewport()->setAutoFillBackground(false);
    area_->setWidget(page_);
    // The scroll area makes the page fill its background, which makes it opaque to Qt: a repaint of
    // the window (a switch between light and dark) would then leave it out as unchanged. It paints
    // its background itself.
    page_->setAutoFillBackground(false);
    QScrollBar *bar = area_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &SettingsScrollChrome::measure);
    connect(bar, &QScrollBar::rangeChanged, this, &SettingsScrollChrome::measure);
    // The sideways bar coming or going changes the viewport's height: the foot of the slim scroller
    // and how far the page scrolls.
    area_->viewport()->installEventFilter(this);
    // A page that grows wider than the chrome (an agent's row comes) starts scrolling sideways.
    page_->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);
    scroller_ = new SettingsScroller(
        metrics_, lastScroll_, [this](double v) { scrollTo(v); }, this);
    scroller_->setClock(clock_);
    scroller_->hide();
}

QScrollArea *SettingsScrollChrome::scrollArea() const {
    return area_;
}

SettingsScroller *SettingsScrollChrome::scroller() const {
    return scroller_->isHidden() ? nullptr : scroller_;
}

void SettingsScrollChrome::setClock(SettingsScroller::Clock clock) {
    clock_ = std::move(clock);
    scroller_->setClock(clock_);
}

void SettingsScrollChrome::scrollTo(double offset) {
    // The content offset is `offset - top`; the page carries its top room itself, so the scroll
    // bar's value is the offset.
    area_->verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
}

void SettingsScrollChrome::measure() {
    const QScrollBar *bar = area_->verticalScrollBar();
    const double pageHeight = page_->height() - top_;
    const ScrollMetrics measured = ScrollMetrics::measure(std::max(pageHeight, 0.0), top_, 0,
                                                          bar->value() - top_, area_->viewport()->height());
    if (measured == metrics_) {
        return;
    }
    const bool moved = measured.offset != metrics_.offset;
    metrics_ = measured;
    if (scrolled_.set) {
        scrolled_.set(measured.offset > 1);
    }
    if (moved) {
        lastScroll_ = clock_();
    }
    scroller_->setMetrics(metrics_);
    if (moved) {
        scroller_->setLastScroll(lastScroll_);
    }
    // Hidden, never deleted: a measurement can run while Qt walks this widget's children to show
    // them, and a child deleted under that walk is read after it is freed.
    scroller_->setVisible(metrics_.maxOffset > 1);
    placeScroller();
}

void SettingsScrollChrome::placeScroller() {
    // It ends above the sideways bar, where there is one: the viewport ends there.
    const QWidget *viewport = area_->viewport();
    const int foot = std::max(height() - viewport->mapTo(this, QPoint(0, viewport->height())).y(), 0);
    scroller_->setGeometry(width() - scrollerTrailing - SettingsScroller::columnWidth, scrollerTop_,
                           SettingsScroller::columnWidth,
                           std::max(height() - scrollerTop_ - scrollerBottom - foot, 0));
    scroller_->raise();
}

void SettingsScrollChrome::keepTrailingRoom() {
    // A page that fits keeps the scroller over its own trailing margin. One wider than the chrome
    // scrolls sideways, and then any of its parts can come to lie under the scroller, which takes
    // the pointer wherever it stands, shown or faded: the page then ends where the scroller begins.
    const int least = page_->minimumSizeHint().expandedTo(page_->minimumSize()).width();
    area_->setTrailingRoom(least > width() ? scrollerTrailing + SettingsScroller::columnWidth : 0);
}

bool SettingsScrollChrome::eventFilter(QObject *watched, QEvent *event) {
    if (watched == page_ && event->type() == QEvent::LayoutRequest) {
        keepTrailingRoom();
    }
    if (watched == area_->viewport() && event->type() == QEvent::Resize) {
        // A viewport grown back to hold the whole page changes no scroll range, yet the page now fits.
        placeScroller();
        measure();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsScrollChrome::wheelEvent(QWheelEvent *event) {
    QCoreApplication::sendEvent(area_->viewport(), event);
}

void SettingsScrollChrome::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    keepTrailingRoom();
    placeScroller();
    measure();
}

} // namespace pelimor
