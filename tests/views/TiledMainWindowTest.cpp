// The main window as a tiling window manager gives it: narrower and shorter than the smallest size
// the window asks for. Every control of the welcome and of every tab can still be brought into view
// by scrolling and then clicked.

#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/SettingsScroller.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorUI/preview/Scenarios.h"
#include "PelimorUI/window/MainWindowView.h"
#include "PelimorUI/window/SidebarRow.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/SettleWidgets.h"
#include "tests/views/support/WindowRender.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

/// A top-level window holding the view the way the window manager's tile does: at the tile's size,
/// whatever the smallest size the view asks for.
class Tile : public QWidget {
public:
    Tile(AppModel &model, QSize size) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // A tiling window manager does not honour the window's minimum size.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        view = new MainWindowView(model, nullptr, this);
        layout->addWidget(view);
        setAttribute(Qt::WA_DontShowOnScreen, true);
        resize(size);
        show();
        settleWidgets();
    }

    MainWindowView *view;
};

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
void expectEveryControlReached(QWidget *root, Tile &tile) {
    const std::vector<QPointer<QWidget>> controls = controlsIn(root, &tile);
    ASSERT_FALSE(controls.empty());
    for (const QPointer<QWidget> &control : controls) {
        if (control.isNull() || !control->isVisibleTo(&tile)) {
            // Gone with an earlier switch's change.
            continue;
        }
        const std::optional<QPoint> at = reach(control, &tile);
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

/// The sizes a tiling window manager gives: half of a 1366 × 768 screen beside a terminal, a third
/// of a wider split, and a short tile under another window.
const QSize tiles[] = {{683, 740}, {500, 740}, {683, 360}};

std::string named(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

} // namespace

TEST(TiledMainWindowTest, EveryControlOfEveryTabIsReachedInATile) {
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
            EXPECT_EQ(tile.view->width(), size.width()) << "the view is laid out in the tile";
            expectEveryControlReached(tile.view->tabView(), tile);
            for (SidebarRow *row : tile.view->sidebarRows()) {
                EXPECT_TRUE(reach(row, &tile).has_value())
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
        OnboardingView *welcome = tile.view->welcome();
        ASSERT_NE(welcome, nullptr);
        expectEveryControlReached(welcome, tile);

        const std::optional<QPoint> done = reach(welcome->doneButton(), &tile);
        ASSERT_TRUE(done.has_value()) << "Done out of reach";
        QTest::mouseClick(welcome->doneButton(), Qt::LeftButton, {}, aim(welcome->doneButton()));
        EXPECT_FALSE(model.showingWelcome()) << "Done closes the welcome";
    }
}

TEST(TiledMainWindowTest, RendersTheTabsAndTheWelcomeInTilesInLightAndDark) {
    for (const QSize size : tiles) {
        AppHarness h;
        AppModel &model = h.start();
        MainWindowView view(model, nullptr);
        for (const Scenarios::Window &window : Scenarios::windows(h.now(), h.calendar())) {
            PreviewStage::stage(model, window.state);
            model.setSettingsTab(window.tab);
            settleWidgets();
            EXPECT_TRUE(writeLightAndDark(
                view, size, QString::fromStdString("tiled-" + window.name + "-" + named(size))));
        }
        PreviewStage::stage(model, PreviewStage::State{.connected = {AgentKind::claude},
                                                       .found = {AgentKind::codex, AgentKind::gemini},
                                                       .helper = HelperLink::Status::notInstalled()});
        model.setShowingWelcome(true);
        settleWidgets();
        EXPECT_TRUE(writeLightAndDark(view, size, QString::fromStdString("tiled-welcome-" + named(size))));
    }
}
