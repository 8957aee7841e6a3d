// The main window's scroll chrome: what it measures, when the title strip turns frosted, when the
// slim scroller is there and shown, and how dragging its thumb scrolls.

#include "PelimorUI/kit/SettingsScrollChrome.h"
#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/SettingsScroller.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/window/UnderTitleBar.h"

#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

/// A page of a fixed natural height.
QWidget *pageOf(int height) {
    auto *page = new QWidget;
    page->setMinimumHeight(height);
    page->setMaximumHeight(height);
    return page;
}

/// The window's ground in the scheme in force.
class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
};

struct Chrome {
    bool scrolled = false;
    double clock = 1000;
    SettingsScrollChrome chrome;

    Chrome(int pageHeight, qreal top, QSize size = {600, 500})
        : chrome(Binding<bool>::to(scrolled), top, pageOf(pageHeight)) {
        chrome.setClock([this] { return clock; });
        chrome.resize(size);
        chrome.setAttribute(Qt::WA_DontShowOnScreen, true);
        chrome.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        chrome.measure();
    }
};

} // namespace

TEST(ScrollMetricsTest, MeasuresFromTheTopInsetWithTheFractionHeldToOne) {
    struct Case {
        const char *name;
        double content, top, bottom, contentOffset, container;
        ScrollMetrics expected;
    };
    const Case cases[] = {
        {"at the top", 900, 40, 0, -40, 500, {0, 440, 500.0 / 940}},
        {"scrolled", 900, 40, 10, 60, 500, {100, 450, 500.0 / 950}},
        {"fits", 300, 40, 0, -40, 500, {0, 0, 1}},
        {"nothing at all", 0, 0, 0, 0, 500, {0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScrollMetrics::measure(c.content, c.top, c.bottom, c.contentOffset, c.container),
                  c.expected);
    }
}

TEST(SettingsScrollerTest, TheThumbKeepsItsFloorAndItsProgressWithinTheTravel) {
    // Visible half of the page in a 400 column: a 200 thumb, 200 of travel.
    auto t = SettingsScroller::thumb({100, 400, 0.5}, 400);
    EXPECT_DOUBLE_EQ(t.length, 200);
    EXPECT_DOUBLE_EQ(t.travel, 200);
    EXPECT_DOUBLE_EQ(t.position, 50);
    // A very long page never shrinks the thumb below 28.
    t = SettingsScroller::thumb({0, 100000, 0.001}, 400);
    EXPECT_DOUBLE_EQ(t.length, 28);
    // Overscrolled past either end, or a measurement that is not a number, stays on the track.
    EXPECT_DOUBLE_EQ(SettingsScroller::thumb({-30, 400, 0.5}, 400).position, 0);
    EXPECT_DOUBLE_EQ(SettingsScroller::thumb({900, 400, 0.5}, 400).position, 200);
    EXPECT_DOUBLE_EQ(SettingsScroller::thumb({std::nan(""), 400, 0.5}, 400).position, 0);
}

TEST(SettingsScrollChromeTest, TheTitleTurnsFrostedOnlyPastOnePoint) {
    Chrome c(2000, 40);
    EXPECT_FALSE(c.scrolled);
    c.chrome.scrollTo(1);
    EXPECT_EQ(c.chrome.metrics().offset, 1);
    EXPECT_FALSE(c.scrolled) << "one point down still counts as the top";
    c.chrome.scrollTo(2);
    EXPECT_TRUE(c.scrolled);
    c.chrome.scrollTo(0);
    EXPECT_FALSE(c.scrolled);
}

TEST(SettingsScrollChromeTest, PagesThatFitWithinOnePointHaveNoScroller) {
    // The page with its top room: 460 + 40 = 500 exactly fills the container; 461 + 40 leaves 1 over.
    for (const int height : {100, 460, 461}) {
        SCOPED_TRACE(height);
        Chrome c(height, 40);
        EXPECT_EQ(c.chrome.scroller(), nullptr);
    }
    Chrome c(463, 40);
    ASSERT_NE(c.chrome.scroller(), nullptr);
    EXPECT_EQ(c.chrome.metrics().maxOffset, 3);
    // Kept clear of the title strip and the window's edges.
    EXPECT_EQ(c.chrome.scroller()->geometry(), QRect(600 - 3 - SettingsScroller::columnWidth, 54,
                                                     SettingsScroller::columnWidth, 500 - 54 - 6));
}

TEST(SettingsScrollChromeTest, APageWiderThanTheChromeEndsWhereTheScrollerBegins) {
    // The scroller takes the pointer wherever it stands, shown or faded. A page that fits keeps it
    // over its own trailing margin; one that scrolls sideways could bring any of its parts under it,
    // so the viewport then ends where the scroller begins, at every sideways position.
    Chrome c(2000, 40);
    QWidget *content = c.chrome.scrollArea()->widget()->layout()->itemAt(0)->widget();
    const QWidget *viewport = c.chrome.scrollArea()->viewport();
    const auto viewportEnd = [&] { return viewport->mapTo(&c.chrome, QPoint(viewport->width(), 0)).x(); };
    ASSERT_NE(c.chrome.scroller(), nullptr);
    const int scrollerStart = c.chrome.scroller()->geometry().left();
    EXPECT_EQ(viewportEnd(), 600) << "a page that fits reaches under the scroller";

    // The page grows wider than the chrome while shown (an agent's row comes).
    content->setMinimumWidth(700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    ASSERT_NE(c.chrome.scroller(), nullptr);
    EXPECT_EQ(c.chrome.scroller()->geometry().left(), scrollerStart);
    EXPECT_LE(viewportEnd(), scrollerStart);
    QScrollBar *sideways = c.chrome.scrollArea()->horizontalScrollBar();
    EXPECT_EQ(sideways->maximum(), 700 - viewport->width()) << "the whole page can be scrolled to";

    // Made wide enough for the page, the chrome gives it its whole width again.
    c.chrome.resize(700, 500);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewportEnd(), 700);
    EXPECT_EQ(sideways->maximum(), 0);
}

TEST(SettingsScrollChromeTest, TheScrollerShowsWhileScrollingAndFadesAfterwards) {
    Chrome c(2000, 40);
    SettingsScroller *scroller = c.chrome.scroller();
    ASSERT_NE(scroller, nullptr);
    scroller->setAlwaysShown(false);
    EXPECT_FALSE(scroller->visible()) << "nothing scrolled yet";

    c.chrome.scrollTo(300);
    EXPECT_TRUE(scroller->visible());
    c.clock += 1.1;
    EXPECT_TRUE(scroller->visible());
    c.clock += 0.2;
    EXPECT_FALSE(scroller->visible());

    // A change of the page's size alone does not bring it back.
    c.chrome.resize(600, 480);
    QCoreApplication::processEvents();
    c.chrome.measure();
    EXPECT_FALSE(scroller->visible());

    // Where the desktop keeps scroll bars shown, so does the scroller.
    scroller->setAlwaysShown(true);
    EXPECT_TRUE(scroller->visible());
}

TEST(SettingsScrollChromeTest, DraggingTheThumbByItsTravelReachesTheBottom) {
    Chrome c(2000, 40);
    SettingsScroller *scroller = c.chrome.scroller();
    ASSERT_NE(scroller, nullptr);
    const ScrollMetrics start = c.chrome.metrics();
    const auto thumb = SettingsScroller::thumb(start, scroller->height());

    const QPoint grip = scroller->thumbRect().center().toPoint();
    QTest::mousePress(scroller, Qt::LeftButton, {}, grip);
    QTest::mouseMove(scroller, grip + QPoint(0, 20));
    EXPECT_EQ(scroller->dragStart(), 0.0);
    EXPECT_NEAR(c.chrome.metrics().offset, 20 * start.maxOffset / thumb.travel, 1);
    QTest::mouseMove(scroller, grip + QPoint(0, static_cast<int>(std::ceil(thumb.travel))));
    EXPECT_EQ(c.chrome.metrics().offset, start.maxOffset);
    QTest::mouseRelease(scroller, Qt::LeftButton, {}, grip + QPoint(0, static_cast<int>(thumb.travel)));
    EXPECT_FALSE(scroller->dragStart());

    // A press on the track beside the thumb scrolls nothing.
    const double before = c.chrome.metrics().offset;
    QTest::mousePress(scroller, Qt::LeftButton, {}, QPoint(5, 2));
    QTest::mouseMove(scroller, QPoint(5, 40));
    QTest::mouseRelease(scroller, Qt::LeftButton, {}, QPoint(5, 40));
    EXPECT_EQ(c.chrome.metrics().offset, before);
}

TEST(UnderTitleBarTest, WithTheDesktopsScrollBarsTheTitleNeverTurnsFrosted) {
    bool scrolled = false;
    UnderTitleBar under(Binding<bool>::to(scrolled), 40, pageOf(2000),
                        UnderTitleBar::Tracking::systemScrollBars);
    under.resize(600, 500);
    under.setAttribute(Qt::WA_DontShowOnScreen, true);
    under.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(under.chrome(), nullptr);
    auto *area = under.findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    area->verticalScrollBar()->setValue(300);
    EXPECT_FALSE(scrolled);
}

TEST(SettingsScrollerTest, TheThumbStandsOutOnTheLightAndTheDarkGround) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        Ground ground;
        ground.resize(40, 200);
        setColorScheme(&ground, scheme);
        // Just scrolled, so shown at once and fully opaque.
        SettingsScroller scroller({0, 1000, 0.3}, SettingsScroller::steadyNow(), {}, &ground);
        scroller.setGeometry(0, 0, SettingsScroller::columnWidth, 200);
        QImage picture(ground.size(), QImage::Format_ARGB32);
        ground.render(&picture);
        const int thumb = qGray(picture.pixel(SettingsScroller::columnWidth / 2, 20));
        const int panel = qGray(picture.pixel(30, 20));
        EXPECT_GT(std::abs(thumb - panel), 60) << "thumb " << thumb << " on ground " << panel;
    }
}
