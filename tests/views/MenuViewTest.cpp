// The panel's frame: its items in order and under their conditions, the footer and update row,
// the height rule, the window sizing, the glyph it holds while open, and closing it from anywhere.

#include "PelimorUI/panel/MenuView.h"

#include "PelimorUI/kit/LidOption.h"
#include "PelimorUI/kit/LidSummaryCard.h"
#include "PelimorUI/kit/ManualSection.h"
#include "PelimorUI/kit/MenuHeader.h"
#include "PelimorUI/kit/SectionCaption.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/panel/MenuPanel.h"
#include "PelimorUI/panel/MenuPanelSizer.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/MenuPanelHost.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "tests/support/RendersFolder.h"
#include "tests/support/SettleWidgets.h"
#include "tests/views/PanelTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

const QStringList always = {"header", "keepAwake",    "modeCard", "lidLabel", "lidOption",
                            "screen", "screenOption", "divider",  "footer"};

QStringList with(QStringList names, const QString &name, const QString &before) {
    names.insert(names.indexOf(before), name);
    return names;
}

LidSummary someSummary(Date now) {
    return LidSummary{.closedAt = now - 3600,
                      .openedAt = now,
                      .awakeSeconds = 3300,
                      .agents = {{AgentKind::claude, "shop", 2400}},
                      .batteryStart = 90,
                      .batteryEnd = 71};
}

} // namespace

TEST(MenuView, ItemsComeInTheirOrderUnderTheirConditions) {
    AppHarness h;
    AppModel &model = h.start();
    MenuView view(model, nullptr, false);
    EXPECT_EQ(view.shownItems(), always);

    model.setLidSummary(someSummary(h.now()));
    EXPECT_EQ(view.shownItems(), with(always, "lidSummary", "keepAwake"));
    model.setLidSummary(std::nullopt);

    model.setOtherKeepAwake({OtherKeepAwake{.pid = 42, .appName = "Player", .since = h.now()}});
    EXPECT_EQ(view.shownItems(), with(always, "otherKeepAwake", "keepAwake"));
    model.startManual(3600);
    EXPECT_EQ(view.shownItems(), always) << "hidden while the decision keeps the computer awake";
    model.stopManual(false);
    model.setOtherKeepAwake({});

    model.setError(
        AppModel::AppError{AppModel::AppError::Source::of(AppModel::AppError::Source::Kind::listener),
                           "Hook listener: port in use"});
    EXPECT_EQ(view.shownItems(), with(always, "error", "divider"));
    model.setError(std::nullopt);

    model.setOtherEditionInstalled(true);
    EXPECT_EQ(view.shownItems(), with(always, "otherEdition", "divider"));
    model.setOtherEditionInstalled(false);

    model.setPendingUpdate("1.2.0");
    EXPECT_EQ(view.shownItems(), with(always, "update", "divider"));
}

TEST(MenuView, AHiddenItemLeavesNoPaddingBehind) {
    AppHarness h;
    AppModel &model = h.start();
    MenuView view(model, nullptr, false);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    // Laid out at its natural height the way previews do it.
    auto laidOut = [&view] {
        view.hide();
        view.resize(MenuView::columnWidth, 10);
        view.show();
        for (const bool fit : {false, true}) {
            if (fit) {
                view.resize(MenuView::columnWidth, view.heightForWidth(MenuView::columnWidth));
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            view.layout()->activate();
        }
    };
    auto top = [&view](const QWidget *widget) { return widget->mapTo(&view, QPoint()).y(); };
    auto bottom = [&](const QWidget *widget) { return top(widget) + widget->height(); };
    const auto *header = view.findChild<MenuHeader *>();
    const auto *caption = view.findChild<SectionCaption *>(); // "Keep awake", the first one
    const auto *summary = view.findChild<LidSummaryCard *>();
    const auto *screen = view.findChild<ScreenOption *>();
    const QWidget *open = named(&view, "Open Pelimor");
    ASSERT_TRUE(header && caption && summary && screen && open);
    // The footer's label, without the button's enlarged area.
    auto footerTop = [&] { return top(open) + TextButton::hitOutset; };
    auto footerBottom = [&] { return bottom(open) - TextButton::hitOutset; };

    laidOut();
    ASSERT_EQ(view.shownItems(), always);
    EXPECT_EQ(top(caption) - bottom(header), 4) << "only the caption's own padding above it";
    EXPECT_EQ(footerTop() - bottom(screen), 12 + 1 + 11) << "the screen option's, the divider, the footer's";
    EXPECT_EQ(view.height() - footerBottom(), 11);

    model.setLidSummary(someSummary(h.now()));
    model.setPendingUpdate("1.2.0");
    laidOut();
    EXPECT_EQ(top(summary) - bottom(header), 0);
    EXPECT_EQ(top(caption) - bottom(summary), 12 + 4);

    model.setLidSummary(std::nullopt);
    model.setPendingUpdate(std::nullopt);
    laidOut();
    EXPECT_EQ(top(caption) - bottom(header), 4) << "hidden again";
    EXPECT_EQ(footerTop() - bottom(screen), 12 + 1 + 11);
    EXPECT_EQ(view.height() - footerBottom(), 11);
}

TEST(MenuView, TheFooterOpensHomeOrSettingsAndQuits) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, WindowCoordinator::Environment{.queue = h.services().queue,
                                                                    .defaults = &h.settings(),
                                                                    .trayAvailable = [] { return true; },
                                                                    .version = "1.0 (1)"});
    MenuView view(model, &windows, false);
    named(&view, "Settings")->click();
    EXPECT_EQ(model.settingsTab(), SettingsTab::general);
    ASSERT_TRUE(windows.mainWindow() && windows.mainWindow()->isVisible());
    named(&view, "Open Pelimor")->click();
    EXPECT_EQ(model.settingsTab(), SettingsTab::home);
    named(&view, "Quit")->click();
    EXPECT_EQ(h.terminations(), 1);

    MenuView preview(model, nullptr, false);
    named(&preview, "Settings")->click(); // no coordinator: nothing to open
    EXPECT_EQ(model.settingsTab(), SettingsTab::home);
}

TEST(MenuView, TheHeightRuleKeepsThePanelOnTheScreen) {
    EXPECT_EQ(MenuView::maximumHeight(900), 876);
    EXPECT_EQ(MenuView::panelHeight(500, 876), 500);
    EXPECT_FALSE(MenuView::scrolls(500, 876));
    EXPECT_EQ(MenuView::panelHeight(1000, 876), 876);
    EXPECT_TRUE(MenuView::scrolls(1000, 876));
    EXPECT_EQ(MenuView::maximumHeight(310), 300) << "never under 300";
    EXPECT_EQ(MenuView::maximumHeight(324), 300);
    EXPECT_EQ(MenuView::maximumHeight(std::nullopt), 776) << "no screen";
    EXPECT_EQ(MenuView::panelHeight(0, 876), 1) << "unmeasured content";

    const QRect window(100, 30, 340, 500);
    EXPECT_EQ(MenuPanelSizer::resized(window, 500.4), window) << "within half a unit: left alone";
    EXPECT_EQ(MenuPanelSizer::resized(window, 499.5), window);
    EXPECT_EQ(MenuPanelSizer::resized(window, 500.6), QRect(100, 30, 340, 501))
        << "grows down, top edge still";
    EXPECT_EQ(MenuPanelSizer::resized(window, 320), QRect(100, 30, 340, 320));

    // Above a tray along the bottom the bottom edge stays by the icon, both ways.
    const QRect above(100, 200, 340, 500);
    EXPECT_EQ(MenuPanelSizer::resized(above, 560, Qt::BottomEdge), QRect(100, 140, 340, 560));
    EXPECT_EQ(MenuPanelSizer::resized(above, 400, Qt::BottomEdge), QRect(100, 300, 340, 400));
    // Whichever edge stays, the window does not leave the screen's free area.
    const QRect free(0, 24, 1366, 714);
    EXPECT_EQ(MenuPanelSizer::resized(QRect(100, 300, 340, 400), 500, Qt::TopEdge, free),
              QRect(100, 238, 340, 500));
    EXPECT_EQ(MenuPanelSizer::resized(QRect(100, 100, 340, 400), 500, Qt::BottomEdge, free),
              QRect(100, 24, 340, 500));
}

TEST(MenuView, ThePanelAboveABottomTrayGrowsAndShrinksUpwardsWithItsBottomByTheIcon) {
    AppHarness h;
    AppModel &model = h.start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect icon(screen.right() - 60, screen.bottom() - 23, 24, 24);
    MenuPanelHost host(model);
    host.popUp(icon);
    const int bottom = icon.top() - 1 - 4;
    EXPECT_EQ(host.geometry().bottom(), bottom);
    const int bare = host.height();

    auto settled = [] {
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    };
    model.setPendingUpdate("1.2.0");
    model.startManual(3600);
    settled();
    ASSERT_GT(host.height(), bare);
    ASSERT_LT(host.height(), bottom - screen.top()) << "room enough above the icon for this case";
    EXPECT_EQ(host.geometry().bottom(), bottom) << "grows upwards";

    model.setPendingUpdate(std::nullopt);
    model.stopManual(false);
    settled();
    EXPECT_EQ(host.height(), bare);
    EXPECT_EQ(host.geometry().bottom(), bottom) << "shrinks downwards";
    host.hide();
}

TEST(MenuView, ThePanelWindowTakesTheContentsHeightAndScrollsOnlyWhenItMust) {
    AppHarness h;
    AppModel &model = h.start();
    MenuPanelHost host(model);
    host.popUp(QRect(500, 0, 24, 24));
    MenuView *view = host.view();
    ASSERT_GT(view->contentHeight(), 0);
    EXPECT_EQ(host.height(), std::ceil(view->contentHeight()));
    EXPECT_EQ(view->scrollArea(), nullptr) << "content that fits does not scroll";
    const int top = host.y();

    const qreal before = view->contentHeight();
    model.startManual(3600); // the Manual controls open under the switch
    view->remeasure();
    EXPECT_GT(view->contentHeight(), before);
    EXPECT_EQ(host.height(), std::ceil(view->contentHeight()));
    EXPECT_EQ(host.y(), top) << "the panel grows downwards";
    host.hide();
}

// A panel taller than the screen allows scrolls. Its bar is drawn in the look in force, whether the
// panel opened in it or the look changed while it was open, and the cards stop short of the bar by
// the margin they keep from the panel's other edge.
TEST(MenuView, AScrollingPanelsBarFollowsTheLookAndTheCardsKeepTheirMarginBesideIt) {
    struct SchemeBack {
        ~SchemeBack() { setApplicationColorScheme(ColorScheme::light); }
    } back;
    const struct {
        const char *name;
        ColorScheme opened, shown;
    } cases[] = {
        {"light", ColorScheme::light, ColorScheme::light},
        {"dark from the start", ColorScheme::dark, ColorScheme::dark},
        {"switched to dark while open", ColorScheme::light, ColorScheme::dark},
        {"switched back to light while open", ColorScheme::dark, ColorScheme::light},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        AppModel &model = h.start();
        // The clock editor and every note at once: taller than the screen.
        model.startManualUntilClock();
        model.setOtherEditionInstalled(true);
        model.setError(
            AppModel::AppError{AppModel::AppError::Source::of(AppModel::AppError::Source::Kind::listener),
                               "The hook listener could not start: the port is taken by another program."});
        h.updater().findPending("2.0 (40)");
        setApplicationColorScheme(c.opened);
        MenuPanelHost host(model);
        host.popUp(QRect(500, 0, 24, 24));
        settleWidgets();
        MenuView *view = host.view();
        ASSERT_NE(view->scrollArea(), nullptr) << view->contentHeight() << " high: the panel must scroll";
        setApplicationColorScheme(c.shown);
        const QImage picture = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString folder = QString::fromStdString((rendersFolder() / "panel").string());
        QDir().mkpath(folder);
        picture.save(folder + "/scrolling-" + QString::fromLatin1(c.name).replace(' ', '-') + ".png");
        const QColor ground = Theme::panel.resolve(c.shown);
        const auto near = [](QRgb pixel, QColor colour, int by) {
            return std::abs(qRed(pixel) - colour.red()) <= by &&
                   std::abs(qGreen(pixel) - colour.green()) <= by &&
                   std::abs(qBlue(pixel) - colour.blue()) <= by;
        };

        // The mode card, right of which lie its margin and then the bar.
        const QWidget *card = view->findChild<ManualSection *>()->parentWidget();
        const QRect cardRect(card->mapTo(&host, QPoint()), card->size());
        const int row = cardRect.center().y();
        const int margin = 12;
        ASSERT_LT(cardRect.right() + margin, host.width());
        int x = cardRect.right() + 2;
        while (x <= cardRect.right() + margin && near(picture.pixel(x, row), ground, 3)) {
            ++x;
        }
        EXPECT_GT(x, cardRect.right() + margin)
            << "at " << x << ", " << cardRect.right() + margin - x << " short of the card's margin: "
            << QColor(picture.pixel(std::min(x, host.width() - 1), row)).name().toStdString()
            << " where the panel's " << ground.name().toStdString() << " belongs";

        // The bar along the panel's trailing edge: its thumb at the top while the panel is scrolled to
        // its top, its track below. The track lies close to the panel's ground; the thumb stands out
        // from it, darker on the light ground and lighter on the dark one.
        const int barX = host.width() - 9;
        const QRgb track = picture.pixel(barX, host.height() - 30);
        const QRgb thumb = picture.pixel(barX, 20);
        EXPECT_TRUE(near(track, ground, 24))
            << "track " << QColor(track).name().toStdString() << " on " << ground.name().toStdString();
        const int contrast = qGray(thumb) - qGray(track);
        EXPECT_GT(c.shown == ColorScheme::dark ? contrast : -contrast, 40)
            << "thumb " << QColor(thumb).name().toStdString() << " on track "
            << QColor(track).name().toStdString();

        // Everything can be scrolled into view, down to the footer.
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settleWidgets();
        const QWidget *quit = named(view, "Quit");
        const QRect quitRect(quit->mapTo(&host, QPoint()), quit->size());
        EXPECT_TRUE(host.rect().contains(quitRect))
            << "Quit at " << quitRect.y() << " in a panel " << host.height() << " high";
        host.hide();
    }
}

TEST(MenuView, TheOpenPanelWindowFollowsItsContentBothWays) {
    AppHarness h;
    AppModel &model = h.start();
    MenuPanelHost host(model);
    host.popUp(QRect(500, 0, 24, 24));
    const MenuView *view = host.view();
    const auto *lid = view->findChild<LidOption *>();
    ASSERT_TRUE(lid);
    // Items come and go through the model alone, as they do in the open panel: the resize has to
    // come out of the layout requests that follow, not from a remeasure called by hand.
    auto settled = [] {
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    };
    settled();
    const int top = host.y();
    const int bare = host.height();
    const int lidHeight = lid->height();
    ASSERT_EQ(bare, std::ceil(view->contentHeight()));

    model.setLidSummary(someSummary(h.now()));
    model.setPendingUpdate("1.2.0");
    settled();
    EXPECT_GT(host.height(), bare);
    EXPECT_EQ(host.height(), std::ceil(view->contentHeight()));
    EXPECT_EQ(host.y(), top) << "grows downwards";

    // Both items leave together: the window shrinks back rather than spreading the room they
    // leave over the items that stay.
    model.setLidSummary(std::nullopt);
    model.setPendingUpdate(std::nullopt);
    settled();
    EXPECT_EQ(host.height(), bare);
    EXPECT_EQ(std::ceil(view->contentHeight()), bare);
    EXPECT_EQ(view->height(), bare);
    EXPECT_EQ(lid->height(), lidHeight);
    EXPECT_EQ(host.y(), top) << "shrinks upwards, top edge still";

    // The same while the panel is closed: it opens at the height of what it shows then.
    host.hide();
    model.setLidSummary(someSummary(h.now()));
    settled();
    host.popUp(QRect(500, 0, 24, 24));
    EXPECT_GT(host.height(), bare);
    EXPECT_EQ(host.height(), std::ceil(view->contentHeight()));
    host.hide();
    model.setLidSummary(std::nullopt);
    settled();
    host.popUp(QRect(500, 0, 24, 24));
    EXPECT_EQ(host.height(), bare);
    EXPECT_EQ(lid->height(), lidHeight);
    host.hide();
}

// Hook events change the header, the agent rows and the notes many times a second. While the panel
// is hidden none of it is laid out; the panel measures what it shows when it opens.
TEST(MenuView, AHiddenPanelIsNotLaidOutAndIsMeasuredWhenItOpens) {
    AppHarness h;
    AppModel &model = h.start();
    MenuPanelHost host(model);
    host.prepare(); // as at launch, for the first click
    const MenuView *view = host.view();
    const int prepared = view->measures();
    for (int event = 0; event < 40; ++event) {
        const auto kind = event % 2 ? HookSignal::Kind::needsInput : HookSignal::Kind::promptSubmitted;
        report(h, AgentKind::claude, "s" + std::to_string(event % 3), kind);
        model.setPendingUpdate(event % 4 < 2 ? std::optional<std::string>("1.2.0") : std::nullopt);
        model.setLidSummary(event % 3 != 1 ? std::optional<LidSummary>(someSummary(h.now())) : std::nullopt);
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
    EXPECT_EQ(view->measures(), prepared) << "laid out while hidden";

    host.popUp(QRect(500, 0, 24, 24));
    EXPECT_GT(view->measures(), prepared);
    ASSERT_TRUE(model.lidSummary());
    EXPECT_EQ(host.height(), std::ceil(view->contentHeight()));
    host.hide();
    // As tall as a panel made afresh for what it shows now.
    MenuPanelHost fresh(model);
    fresh.popUp(QRect(500, 0, 24, 24));
    EXPECT_EQ(host.height(), fresh.height());
    fresh.hide();
}

TEST(MenuView, TheOpenPanelHoldsTheGlyphItOpenedWith) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(3600);
    const MenuBarGlyph opened = model.menuBarGlyph();
    MenuPanelHost host(model);
    host.popUp(QRect());
    EXPECT_EQ(model.heldGlyph(), opened);
    model.stopManual(false);
    model.setAgent(true);
    EXPECT_NE(model.menuBarGlyph(), opened);
    EXPECT_EQ(model.heldGlyph(), opened) << "the icon keeps its state while the panel is open";
    host.hide();
    EXPECT_FALSE(model.heldGlyph()) << "live again once it closes";
}

TEST(MenuView, ThePanelWindowBecomingActiveHoldsTheGlyphAndLosingItLetsGo) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(3600);
    MenuPanelHost host(model);
    host.view();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&host, &activate);
    EXPECT_EQ(model.heldGlyph(), model.menuBarGlyph());
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&host, &deactivate);
    EXPECT_FALSE(model.heldGlyph());
}

// In a Wayland session the panel is a window the compositor focuses, and a window that becomes
// active with nothing focused gives the focus to its first control, ring and all.
TEST(MenuView, AFloatingPanelOpensWithNoControlFocusedEachTime) {
    AppHarness h;
    AppModel &model = h.start();
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-pelimor-test");
    MenuPanelHost host(model);
    if (wayland.isNull()) {
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("WAYLAND_DISPLAY", wayland);
    }
    ASSERT_FALSE(host.windowFlags().testFlag(Qt::Popup));
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        host.popUp(QRect());
        QApplication::setActiveWindow(&host);
        QCoreApplication::processEvents();
        ASSERT_TRUE(host.isActiveWindow());
        QWidget *focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == nullptr || focused == &host)
            << "focused: " << focused->metaObject()->className();
        // Tab still reaches the panel's controls.
        QTest::keyClick(&host, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        EXPECT_TRUE(focused != nullptr && focused != &host && host.isAncestorOf(focused));
        host.hide();
    }
}

TEST(MenuPanel, CloseDoesNothingWithoutAnOpenPanelAndOrdersAStubbornOneOut) {
    AppHarness h;
    AppModel &model = h.start();
    QSignalSpy requests(&MenuPanelCloseRequest::center(), &MenuPanelCloseRequest::posted);
    MenuPanelHost host(model);
    MenuPanel::close(&h.queue());
    EXPECT_EQ(requests.count(), 0) << "closed: nothing posted";

    host.popUp(QRect());
    ASSERT_EQ(MenuPanel::window(), &host);
    MenuPanel::close(&h.queue());
    EXPECT_EQ(requests.count(), 1);
    EXPECT_FALSE(host.isVisible()) << "the open panel dismisses itself";

    // A host that does not react to the request still goes 0.3 s later.
    host.view()->setDismiss([] {});
    host.popUp(QRect());
    MenuPanel::close(&h.queue());
    EXPECT_TRUE(host.isVisible());
    h.advance(0.29);
    EXPECT_TRUE(host.isVisible());
    h.advance(0.01);
    EXPECT_FALSE(host.isVisible());
}

TEST(MenuView, TheUpdateRowClosesThePanelBeforeTheCheckStarts) {
    for (const bool withUpdater : {true, false}) {
        SCOPED_TRACE(withUpdater);
        AppHarness h(AppHarness::Options{.withUpdater = withUpdater});
        AppModel &model = h.start();
        model.setPendingUpdate("1.2.0");
        MenuPanelHost host(model);
        host.popUp(QRect());
        bool closedFirst = false;
        QObject::connect(&host, &MenuPanelHost::closed, [&] { closedFirst = h.updater().userChecks == 0; });
        named(host.view(), "Update")->click();
        EXPECT_FALSE(host.isVisible());
        EXPECT_TRUE(closedFirst);
        EXPECT_EQ(h.updater().userChecks, withUpdater ? 1 : 0);
    }
}
