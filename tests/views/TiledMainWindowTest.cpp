// The main window as a tiling window manager gives it: the real window, tiled narrower and shorter
// than the smallest size it asks for. The view is laid out in the room given; every control of the
// welcome and of every tab can still be brought into view by scrolling and then clicked, and none
// can come to lie under the slim scroller, which takes the pointer wherever it stands.

#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/SettingsScroller.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorUI/preview/Scenarios.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/window/MainWindowView.h"
#include "PelimorUI/window/SidebarRow.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/SettleWidgets.h"
#include "tests/views/support/WindowRender.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

/// The main window in a tile: shown as it asks, then given the tile's size from the window system's
/// side, as a tiling window manager does whatever the smallest size the window asks for.
class Tile {
public:
    Tile(AppModel &model, QSize size) : host(model, nullptr, menu) {
        // On a screen with room for it, the window asks for its whole smallest size.
        host.fitTo({0, 0, 1920, 1080}, {0, 0, 1920, 1080});
        host.show();
        settleWidgets();
        host.windowHandle()->resize(size);
        settleWidgets();
    }

    MainWindowView *view() const { return host.view(); }
    /// The height of the menu strip over the view.
    int menuHeight() const { return host.menuBar()->isVisible() ? host.menuBar()->height() : 0; }

    QMenu menu;
    MainWindowHost host;
};

/// The window is in the tile, and the view is laid out in the room it gives: a smallest size of the
/// view's own would lay it out past the window's edges.
void expectLaidOutInTheTile(Tile &tile, QSize size) {
    ASSERT_GT(tile.host.minimumSize().width(), size.width()) << "the tile is narrower than the window asks";
    ASSERT_GT(tile.host.minimumSize().height(), size.height()) << "the tile is shorter than the window asks";
    EXPECT_EQ(tile.host.size(), size) << "the window takes the tile";
    EXPECT_EQ(tile.view()->size(), size - QSize(0, tile.menuHeight())) << "the view is laid out in the tile";
}

/// The controls a person works in `root`: buttons, switches, menus, sliders and anything else the
/// keyboard stops at, as shown now.
std::vector<QPointer<QWidget>> controlsIn(QWidget *root, QWidget *window) {
    std::vector<QPointer<QWidget>> controls;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->size().isEmpty() || qobject_cast<QScrollBar *>(w) != nullptr) {
            continue;
        }
        const bool control =
            qobject_cast<QAbstractButton *>(w) != nullptr || qobject_cast<QComboBox *>(w) != nullptr ||
            qobject_cast<QAbstractSlider *>(w) != nullptr || (w->focusPolicy() & Qt::TabFocus);
        if (control && qobject_cast<QAbstractScrollArea *>(w) == nullptr) {
            controls.emplace_back(w);
        }
    }
    return controls;
}

/// The point of `control` a click aims at: a switch takes clicks on its track only.
QPoint aim(QWidget *control) {
    if (auto *toggle = qobject_cast<PomelixSwitch *>(control)) {
        return toggle->trackRect().center().toPoint();
    }
    return control->rect().center();
}

/// Whether `area` shows a person a way to scroll it along `bar`: the bar itself, or the window's
/// slim scroller over it.
bool showsScroller(QAbstractScrollArea *area, QScrollBar *bar, QWidget *window) {
    if (bar->isVisibleTo(window)) {
        return true;
    }
    if (bar->orientation() == Qt::Horizontal) {
        return false;
    }
    for (QWidget *holder : {static_cast<QWidget *>(area), area->parentWidget()}) {
        for (SettingsScroller *slim : holder->findChildren<SettingsScroller *>(Qt::FindDirectChildrenOnly)) {
            if (slim->isVisibleTo(window)) {
                return true;
            }
        }
    }
    return false;
}

/// Scrolls every scroll area around `control`, innermost first, so that its aim point stands in
/// the middle of what the area shows, as far as the area scrolls. An area that has to scroll shows
/// a scroller for it.
void scrollTo(QWidget *control, QWidget *window) {
    for (QWidget *w = control->parentWidget(); w != nullptr && w != window; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (area == nullptr || !area->viewport()->isAncestorOf(control)) {
            continue;
        }
        const QPoint at = control->mapTo(area->viewport(), aim(control));
        const QPoint middle = area->viewport()->rect().center();
        for (const auto &[bar, by] : {std::pair{area->horizontalScrollBar(), at.x() - middle.x()},
                                      std::pair{area->verticalScrollBar(), at.y() - middle.y()}}) {
            const int before = bar->value();
            bar->setValue(before + by);
            EXPECT_TRUE(bar->value() == before || showsScroller(area, bar, window))
                << area->metaObject()->className() << " scrolls "
                << (bar->orientation() == Qt::Horizontal ? "sideways" : "down") << " without a scroller";
        }
        settleWidgets();
    }
}

/// What a person reaches of `control` in `window`: empty when its aim point, scrolled to, lies out
/// of the window or under something else; otherwise where it lies in the window.
std::optional<QPoint> reach(QWidget *control, QWidget *window) {
    scrollTo(control, window);
    const QPoint at = control->mapTo(window, aim(control));
    QWidget *hit = window->childAt(at);
    if (hit == nullptr || (hit != control && !control->isAncestorOf(hit))) {
        return std::nullopt;
    }
    return at;
}

std::string describe(const QWidget *control) {
    QString name = control->accessibleName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(control); name.isEmpty() && button) {
        name = button->text();
    }
    return std::string(control->metaObject()->className()) + " \"" + name.toStdString() + "\"";
}

/// Every control in `root` is reached, and an enabled switch reached toggles on a click.
void expectEveryControlReached(QWidget *root, QWidget *window) {
    const std::vector<QPointer<QWidget>> controls = controlsIn(root, window);
    ASSERT_FALSE(controls.empty());
    for (const QPointer<QWidget> &control : controls) {
        if (control.isNull() || !control->isVisibleTo(window)) {
            // Gone with an earlier switch's change.
            continue;
        }
        const std::optional<QPoint> at = reach(control, window);
        EXPECT_TRUE(at.has_value()) << describe(control) << " out of reach";
        auto *toggle = qobject_cast<PomelixSwitch *>(control.data());
        if (!at || toggle == nullptr || !toggle->isEnabled()) {
            continue;
        }
        QSignalSpy clicked(toggle, &QAbstractButton::clicked);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, aim(toggle));
        EXPECT_EQ(clicked.count(), 1) << describe(toggle) << " does not take the click";
        settleWidgets();
    }
}

/// Where some of a scroll area's page can come to lie under a slim scroller over it: the band of
/// the area's viewport the scroller covers, in the viewport's coordinates; empty when the viewport
/// ends before the scroller.
QRect bandUnder(const SettingsScroller *slim, const QAbstractScrollArea *area) {
    const QWidget *viewport = area->viewport();
    const QRect over(viewport->mapFrom(slim->window(), slim->mapTo(slim->window(), QPoint(0, 0))),
                     slim->size());
    return over & viewport->rect();
}

/// No control in `root` can be scrolled, down or sideways, to where a slim scroller stands over its
/// page: the scroller takes the pointer there, shown or faded, and covers what it stands over.
void expectNoControlUnderAScroller(QWidget *root, QWidget *window) {
    const std::vector<QPointer<QWidget>> controls = controlsIn(root, window);
    for (const SettingsScroller *slim : window->findChildren<SettingsScroller *>()) {
        if (!slim->isVisibleTo(window)) {
            continue;
        }
        // The area it scrolls: its holder, or the holder's own scroll area.
        std::vector<QAbstractScrollArea *> areas;
        if (auto *area = qobject_cast<QAbstractScrollArea *>(slim->parentWidget())) {
            areas.push_back(area);
        }
        for (auto *area :
             slim->parentWidget()->findChildren<QAbstractScrollArea *>(Qt::FindDirectChildrenOnly)) {
            areas.push_back(area);
        }
        for (const QAbstractScrollArea *area : areas) {
            const QRect band = bandUnder(slim, area);
            if (band.isEmpty()) {
                continue;
            }
            const int sideways = area->horizontalScrollBar()->maximum();
            const int down = area->verticalScrollBar()->maximum();
            for (const QPointer<QWidget> &control : controls) {
                if (control.isNull() || !area->viewport()->isAncestorOf(control)) {
                    continue;
                }
                // Where it lies with the page scrolled to its start; scrolling moves it up and to the
                // left by up to the bars' ranges.
                const QRect at(
                    control->mapTo(area->viewport(), QPoint(0, 0)) +
                        QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()),
                    control->size());
                const bool across = at.right() >= band.left() && at.left() - sideways <= band.right();
                const bool along = at.bottom() >= band.top() && at.top() - down <= band.bottom();
                EXPECT_FALSE(across && along)
                    << describe(control) << " can come under the scroller: it spans " << at.left() << " to "
                    << at.right() << " of a page that scrolls " << sideways << " sideways, the scroller "
                    << band.left() << " to " << band.right();
            }
        }
    }
}

/// The sizes a tiling window manager gives, each narrower and shorter than the window asks for: a
/// third of a wide screen beside a terminal, a half of a 1280 × 720 one under a panel, and a short
/// tile under another window.
const QSize tiles[] = {{500, 600}, {640, 480}, {683, 360}};

std::string named(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

} // namespace

TEST(TiledMainWindowTest, EveryControlOfEveryTabIsReachedInATileAndNoneComesUnderTheScroller) {
    for (const QSize size : tiles) {
        const std::size_t count = [] {
            AppHarness h;
            return Scenarios::windows(h.now(), h.calendar()).size();
        }();
        for (std::size_t i = 0; i < count; ++i) {
            AppHarness h;
            AppModel &model = h.start();
            const Scenarios::Window window = Scenarios::windows(h.now(), h.calendar())[i];
            SCOPED_TRACE(named(size) + " " + window.name);
            PreviewStage::stage(model, window.state);
            model.setSettingsTab(window.tab);
            Tile tile(model, size);
            ASSERT_NO_FATAL_FAILURE(expectLaidOutInTheTile(tile, size));
            expectNoControlUnderAScroller(tile.view()->tabView(), &tile.host);
            expectEveryControlReached(tile.view()->tabView(), &tile.host);
            for (SidebarRow *row : tile.view()->sidebarRows()) {
                EXPECT_TRUE(reach(row, &tile.host).has_value())
                    << "sidebar row " << row->accessibleName().toStdString();
            }
        }
    }
}

TEST(TiledMainWindowTest, EveryStepOfTheWelcomeAndItsDoneAreReachedInATile) {
    for (const QSize size : tiles) {
        SCOPED_TRACE(named(size));
        AppHarness h;
        AppModel &model = h.start();
        PreviewStage::stage(model, PreviewStage::State{.connected = {AgentKind::claude},
                                                       .found = {AgentKind::codex, AgentKind::gemini},
                                                       .helper = HelperLink::Status::notInstalled()});
        model.setShowingWelcome(true);
        Tile tile(model, size);
        ASSERT_NO_FATAL_FAILURE(expectLaidOutInTheTile(tile, size));
        OnboardingView *welcome = tile.view()->welcome();
        ASSERT_NE(welcome, nullptr);
        expectNoControlUnderAScroller(welcome, &tile.host);
        expectEveryControlReached(welcome, &tile.host);

        const std::optional<QPoint> done = reach(welcome->doneButton(), &tile.host);
        ASSERT_TRUE(done.has_value()) << "Done out of reach";
        QTest::mouseClick(welcome->doneButton(), Qt::LeftButton, {}, aim(welcome->doneButton()));
        EXPECT_FALSE(model.showingWelcome()) << "Done closes the welcome";
    }
}

TEST(TiledMainWindowTest, RendersTheTabsAndTheWelcomeInTilesInLightAndDark) {
    // Each also scrolled all the way sideways where its page is wider than the tile, for a look at
    // its trailing edge.
    const auto write = [](MainWindowView &view, QSize size, const std::string &name) {
        EXPECT_TRUE(writeLightAndDark(view, size, QString::fromStdString(name)));
        bool sideways = false;
        for (QAbstractScrollArea *area : view.findChildren<QAbstractScrollArea *>()) {
            QScrollBar *bar = area->horizontalScrollBar();
            sideways = sideways || (bar->maximum() > 0 && area->isVisibleTo(&view));
            bar->setValue(bar->maximum());
        }
        if (sideways) {
            EXPECT_TRUE(writeLightAndDark(view, size, QString::fromStdString(name + "-sideways")));
        }
    };
    for (const QSize size : tiles) {
        AppHarness h;
        AppModel &model = h.start();
        MainWindowView view(model, nullptr);
        for (const Scenarios::Window &window : Scenarios::windows(h.now(), h.calendar())) {
            PreviewStage::stage(model, window.state);
            model.setSettingsTab(window.tab);
            settleWidgets();
            write(view, size, "tiled-" + window.name + "-" + named(size));
        }
        PreviewStage::stage(model, PreviewStage::State{.connected = {AgentKind::claude},
                                                       .found = {AgentKind::codex, AgentKind::gemini},
                                                       .helper = HelperLink::Status::notInstalled()});
        model.setShowingWelcome(true);
        settleWidgets();
        write(view, size, "tiled-welcome-" + named(size));
    }
}
