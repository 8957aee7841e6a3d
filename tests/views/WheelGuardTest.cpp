// The wheel over a page of controls scrolls the page: a slider, pop-up menu or time field that
// passes under the pointer changes nothing until the user has focused it.

#include "PelimorUI/kit/WheelGuard.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "PelimorUI/kit/SettingsScrollChrome.h"
#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/shell/MenuPanelHost.h"
#include "PelimorUI/window/GeneralTab.h"
#include "PelimorUI/window/PopupMenu.h"
#include "PelimorUI/window/SwitchRow.h"
#include "tests/app/support/AppHarness.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

/// One notch of the wheel turned towards the user (the page moves down) over `widget`'s centre.
void turnWheel(QWidget *widget, int notches = 1) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

/// What every control of the Settings tab writes, compared as a whole.
struct Written {
    PolicySettings settings;
    double manualDefault;
    Appearance appearance;
    bool launchAtLogin;
    bool operator==(const Written &) const = default;
};

Written written(const AppModel &model) {
    return {model.settings(), model.manualDefault(), model.appearance(), model.launchAtLogin()};
}

/// The Settings tab in the main window's scrolling page, short enough to scroll, active so that a
/// control can hold the focus.
struct ScrollingSettings {
    explicit ScrollingSettings(AppModel &model) : tab(new GeneralTab(model, {})), chrome({}, 40, tab) {
        chrome.setAttribute(Qt::WA_DontShowOnScreen, true);
        chrome.resize(750, 400);
        chrome.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // As in the main window, where the sidebar's first row holds the focus a window hands out
        // as it opens: no control of the page has it.
        chrome.setFocus(Qt::OtherFocusReason);
        chrome.activateWindow();
        QApplication::setActiveWindow(&chrome);
    }
    int offset() const { return chrome.scrollArea()->verticalScrollBar()->value(); }

    GeneralTab *tab;
    SettingsScrollChrome chrome;
};

} // namespace

TEST(WheelGuardTest, AWheelOverAnUnfocusedControlScrollsThePageAndChangesNoSetting) {
    AppHarness h;
    AppModel &model = h.start();
    ScrollingSettings page(model);
    ASSERT_GT(page.chrome.metrics().maxOffset, 200) << "the page must be able to scroll";
    const Written before = written(model);
    struct Control {
        const char *name;
        QWidget *widget;
        /// A control that takes no wheel at all leaves it to the toolkit, which hands it up to the
        /// page (a test's event is not handed up, so only the setting is checked).
        bool guarded;
    };
    const Control controls[] = {
        {"battery floor slider", page.tab->batteryFloorSlider(), true},
        {"waiting pop-up menu", page.tab->waitingMenu(), true},
        {"appearance pop-up menu", page.tab->appearanceMenu(), true},
        {"thermal pop-up menu", page.tab->thermalMenu(), true},
        {"switch", page.tab->lowPowerRow()->toggle(), false},
    };
    for (const auto &[name, control, guarded] : controls) {
        page.chrome.scrollTo(0);
        for (int notch = 0; notch < 2; ++notch) {
            turnWheel(control);
        }
        if (guarded) {
            EXPECT_GT(page.offset(), 0) << name << ": the page scrolls";
        }
        EXPECT_FALSE(control->hasFocus()) << name << ": the wheel does not focus it";
        EXPECT_TRUE(written(model) == before) << name << ": no setting changed";
    }
}

TEST(WheelGuardTest, AfterTheUserFocusesAControlTheWheelAdjustsIt) {
    AppHarness h;
    AppModel &model = h.start();
    ScrollingSettings page(model);

    QSlider *slider = page.tab->batteryFloorSlider();
    const int floor = model.settings().batteryFloor;
    QTest::mouseClick(slider, Qt::LeftButton, {}, slider->rect().center());
    ASSERT_TRUE(slider->hasFocus()) << "a click focuses the slider";
    const int clicked = model.settings().batteryFloor;
    page.chrome.scrollTo(0);
    turnWheel(slider);
    EXPECT_NE(model.settings().batteryFloor, clicked) << "from " << floor;
    EXPECT_EQ(page.offset(), 0) << "the focused slider keeps the wheel";

    PopupMenu *waiting = page.tab->waitingMenu();
    const double grace = model.settings().waitingOnUserGrace;
    waiting->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waiting->hasFocus());
    turnWheel(waiting);
    EXPECT_NE(model.settings().waitingOnUserGrace, grace);
}

TEST(WheelGuardTest, ATimeFieldOrAControlOutsideAScrollingPageKeepsItsWheel) {
    WheelGuard::install();
    // A time field's text box hands the wheel to the field it belongs to: that field is guarded.
    QScrollArea area;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *time = new QTimeEdit(QTime(10, 0));
    column->addWidget(time);
    column->addSpacing(2000);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.setAttribute(Qt::WA_DontShowOnScreen, true);
    area.resize(300, 200);
    area.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *text = time->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WheelGuard::wheelControl(text), time);
    turnWheel(time);
    EXPECT_EQ(time->time(), QTime(10, 0));
    EXPECT_GT(area.verticalScrollBar()->value(), 0);

    // Nothing scrolls around a lone control, so the wheel is its own.
    QSlider alone(Qt::Horizontal);
    alone.setRange(0, 10);
    alone.setValue(5);
    alone.setAttribute(Qt::WA_DontShowOnScreen, true);
    alone.show();
    turnWheel(&alone);
    EXPECT_NE(alone.value(), 5);
}

TEST(WheelGuardTest, ThePanelsTimeFieldTakesTheWheelOnlyOnceClickedOrTabbedIntoInThisOpening) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManualUntilClock();
    MenuPanelHost host(model);
    host.popUp(QRect(500, 0, 24, 24));
    ASSERT_EQ(host.view()->scrollArea(), nullptr) << "the content fits: no page around the field";
    auto *time = host.findChild<QTimeEdit *>();
    ASSERT_NE(time, nullptr);
    // Away from the user by default: a later time, which a minute at :00 can always take.
    auto unchangedBy = [&](int notches, int direction = -1) {
        const std::optional<Date> before = model.manualUntil();
        for (int notch = 0; notch < notches; ++notch) {
            turnWheel(time, direction);
        }
        return model.manualUntil() == before;
    };
    EXPECT_FALSE(time->hasFocus());
    EXPECT_TRUE(unchangedBy(3)) << "a field passed over on the way changes nothing";

    QTest::mouseClick(time, Qt::LeftButton, {}, QPoint(6, time->height() / 2));
    ASSERT_TRUE(time->hasFocus());
    EXPECT_FALSE(unchangedBy(1)) << "clicked: the wheel moves the end";

    // Closed and opened again: the popup no longer hands the field its focus back.
    host.hide();
    host.popUp(QRect(500, 0, 24, 24));
    EXPECT_FALSE(time->hasFocus()) << "an opening focuses no field by itself";
    EXPECT_TRUE(unchangedBy(3));
    // Focus that comes back any other way than from the user does not count either, until the
    // user clicks the field.
    time->setFocus(Qt::PopupFocusReason);
    EXPECT_TRUE(unchangedBy(1));
    QTest::mouseClick(time, Qt::LeftButton, {}, QPoint(6, time->height() / 2));
    EXPECT_FALSE(unchangedBy(1)) << "clicked while focused: the wheel moves the end";

    // Tab steps through the field's hours and minutes, then out of it.
    for (int press = 0; press < 3 && time->hasFocus(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_FALSE(time->hasFocus());
    EXPECT_TRUE(unchangedBy(2)) << "tabbed away: the wheel leaves it";
    for (int press = 0; press < 3 && !time->hasFocus(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    }
    ASSERT_TRUE(time->hasFocus());
    // Backtab lands on the field's last part: the minutes, or in a 12-hour field (the user's locale
    // decides) the day period, which past noon can only step back to the morning.
    EXPECT_FALSE(unchangedBy(1) && unchangedBy(1, 1)) << "tabbed back into: the wheel moves the end";
    host.hide();
}

TEST(WheelGuardTest, AFieldWhoseColumnMovesIntoAScrollAreaKeepsTheFocusAndTheWheelItWasGiven) {
    // The tray panel moves its column into a scroll area once it grows too tall, as it does when
    // the clicked time field shows its hint line; Qt takes the focus from the field on the way.
    WheelGuard::install();
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *column = new QWidget;
    auto *rows = new QVBoxLayout(column);
    auto *time = new QTimeEdit(QTime(10, 0));
    rows->addWidget(time);
    outer->addWidget(column);
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.show();
    QApplication::setActiveWindow(&window);
    QTest::mouseClick(time, Qt::LeftButton, {}, QPoint(6, time->height() / 2));
    ASSERT_TRUE(time->hasFocus());

    auto *area = new QScrollArea;
    {
        const WheelGuard::KeepFocus keep(column);
        outer->removeWidget(column);
        area->setWidget(column);
        outer->addWidget(area);
        column->show();
        area->show();
    }
    EXPECT_TRUE(time->hasFocus());
    turnWheel(time);
    EXPECT_NE(time->time(), QTime(10, 0)) << "still the user's choice: the wheel moves it";

    // A field that was only handed the focus is not made the user's choice by the move.
    time->clearFocus();
    time->setFocus(Qt::OtherFocusReason);
    {
        const WheelGuard::KeepFocus keep(column);
        column->setParent(&window);
        outer->addWidget(column);
        column->show();
    }
    EXPECT_TRUE(time->hasFocus());
    const QTime before = time->time();
    turnWheel(time);
    EXPECT_EQ(time->time(), before);
}
