// The mode switches as a pointer reaches them: a click is delivered to the window at the switch's
// drawn spot and finds its way through the layout, the cards' clipping corners, the scroll page and
// whatever floats over it, as a click on the screen does.

#include "PelimorUI/kit/AgentSection.h"
#include "PelimorUI/kit/ManualSection.h"
#include "PelimorUI/kit/ModeRow.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/window/MainWindowView.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/SettleWidgets.h"

#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

/// Presses and releases the first button on `window` at `widget`'s `spot`, as the display server
/// hands a click to the window: the toolkit finds the widget under the pointer itself.
void clickOnWindow(QWidget *window, QWidget *widget, QPoint spot) {
    QWindow *handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    const QPoint at = widget->mapTo(window, spot);
    QTest::mouseMove(handle, at);
    QTest::mouseClick(handle, Qt::LeftButton, {}, at);
    settleWidgets();
}

PomelixSwitch *switchOf(QWidget *root, const char *title) {
    for (ModeRow *row : root->findChildren<ModeRow *>()) {
        if (row->modeSwitch()->text() == title) {
            return row->modeSwitch();
        }
    }
    return nullptr;
}

} // namespace

TEST(ModeSwitchClick, AClickOnTheDrawnSwitchFlipsTheModeInThePanelAndOnTheHomeTab) {
    struct Host {
        const char *name;
        QSize size;
        std::function<std::unique_ptr<QWidget>(AppModel &)> make;
    };
    const Host hosts[] = {
        {"panel",
         {MenuView::columnWidth, 760},
         [](AppModel &model) { return std::make_unique<MenuView>(model, nullptr, false); }},
        {"Home tab",
         {940, 760},
         [](AppModel &model) { return std::make_unique<MainWindowView>(model, nullptr); }},
    };
    for (const Host &host : hosts) {
        SCOPED_TRACE(host.name);
        AppHarness h;
        h.settings().setBool("agentOn", false);
        AppModel &model = h.start();
        ASSERT_FALSE(model.manualOn());
        ASSERT_FALSE(model.agentOn());
        const std::unique_ptr<QWidget> view = host.make(model);
        view->resize(host.size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settleWidgets();

        struct Flip {
            const char *title;
            std::function<bool()> isOn;
        };
        const Flip flips[] = {
            {"Manual", [&] { return model.manualOn(); }},
            {"Agent", [&] { return model.agentOn(); }},
        };
        for (const Flip &flip : flips) {
            SCOPED_TRACE(flip.title);
            for (const bool expected : {true, false}) {
                // Looked up afresh: turning a mode on lays out its controls and moves what is below.
                PomelixSwitch *sw = switchOf(view.get(), flip.title);
                ASSERT_NE(sw, nullptr);
                ASSERT_TRUE(sw->isVisible());
                const QRect track = sw->trackRect().toRect();
                // The track's middle, then a spot just inside its leading end, away from the knob of
                // the on switch: the whole track takes the click.
                const QPoint spot = expected ? track.center() : QPoint(track.left() + 3, track.center().y());
                clickOnWindow(view.get(), sw, spot);
                EXPECT_EQ(flip.isOn(), expected) << "clicked at " << spot.x() << "," << spot.y();
                EXPECT_EQ(switchOf(view.get(), flip.title)->isChecked(), expected);
            }
        }

        // The row's title and line of explanation are text: a click on them changes nothing.
        PomelixSwitch *manual = switchOf(view.get(), "Manual");
        ModeRow *row = qobject_cast<ModeRow *>(manual->parentWidget());
        ASSERT_NE(row, nullptr);
        clickOnWindow(view.get(), row, QPoint(30, 20));
        EXPECT_FALSE(model.manualOn());
    }
}
