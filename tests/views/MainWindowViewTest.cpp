// The main window's shell: the sidebar, its Agents badge and its rows' focus ring, the title strip's
// scrolled look across tab changes, the error note over the tab's foot, the footer, the welcome face,
// and renders of the window on Home and Activity.

#include "PelimorUI/window/MainWindowView.h"
#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/Note.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/SettingsScrollChrome.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/onboarding/WelcomeStep.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorUI/preview/Scenarios.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/window/ActivityTab.h"
#include "PelimorUI/window/HomeView.h"
#include "PelimorUI/window/SidebarRow.h"
#include "PelimorUI/window/TitleBar.h"
#include "PelimorUI/window/UnderTitleBar.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/SettleWidgets.h"
#include "tests/views/PanelTestSupport.h"
#include "tests/views/support/WindowRender.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;

namespace {

std::vector<SettingsTab> tabsOf(const MainWindowView &view) {
    std::vector<SettingsTab> tabs;
    for (const SidebarRow *row : view.sidebarRows()) {
        tabs.push_back(row->tab());
    }
    return tabs;
}

/// The Home tab's scroll chrome as placed now.
SettingsScrollChrome *chromeOf(const MainWindowView &view) {
    auto *under = qobject_cast<UnderTitleBar *>(view.tabPlacement());
    return under ? under->chrome() : nullptr;
}

const PowerSnapshot onBattery{false, 72, ThermalLevel::nominal, false, false};

/// A day of events, oldest first, ending at `now`.
std::vector<ActivityEntry> sampleLog(Date now) {
    using Kind = ActivityEntry::Kind;
    const std::pair<Kind, const char *> lines[] = {
        {Kind::modeChanged, "Agent mode on: awake while agents work"},
        {Kind::keptAwake, "Claude Code in shop working"},
        {Kind::lidClosed, "Lid closed, staying awake"},
        {Kind::safetyStop, "Battery at 20%, letting the computer sleep"},
        {Kind::macSlept, "The computer went to sleep"},
        {Kind::macWoke, "The computer woke up"},
        {Kind::keptAwake, "Codex in api working"},
        {Kind::stillAwake, "Codex in api waiting for you (question asked 4 min ago)"},
        {Kind::allowedSleep, "No agent working for 5 min"},
        {Kind::modeChanged, "Manual mode on for 1 h"},
    };
    std::vector<ActivityEntry> log;
    double back = 26 * 3600;
    for (const auto &[kind, reason] : lines) {
        log.emplace_back(now - back, kind, reason, onBattery);
        back -= 2.6 * 3600;
    }
    return log;
}

/// Whether the user can bring `part` fully into `view`: scrolled into its page when it is on one
/// (the page scrolled to its end), and with that page, or the part itself, inside the window.
bool reachable(QWidget *view, QWidget *part) {
    QWidget *shownIn = view;
    QWidget *holder = part;
    for (QWidget *w = part->parentWidget(); w != nullptr && w != view; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            const QRect inPage(part->mapTo(area->viewport(), QPoint()), part->size());
            if (!area->viewport()->rect().contains(inPage)) {
                return false;
            }
            holder = area->viewport();
            break;
        }
    }
    const QRect inView(holder->mapTo(shownIn, QPoint()), holder->size());
    return shownIn->rect().contains(inView);
}

/// The lowest thing `root` shows that the user works or reads: a visible widget without children
/// of its own, outside any list's rows.
QWidget *lastPart(QWidget *view, QWidget *root) {
    QWidget *last = nullptr;
    int bottom = -1;
    for (QWidget *part : root->findChildren<QWidget *>()) {
        if (!part->isVisibleTo(view) || part->size().isEmpty() ||
            !part->findChildren<QWidget *>().isEmpty()) {
            continue;
        }
        bool inList = false;
        for (QWidget *w = part->parentWidget(); w != nullptr && w != root; w = w->parentWidget()) {
            inList = inList || (qobject_cast<QAbstractScrollArea *>(w) != nullptr &&
                                qobject_cast<QScrollArea *>(w) == nullptr);
        }
        if (inList) {
            continue;
        }
        const int partBottom = part->mapTo(root, QPoint(0, part->height())).y();
        if (partBottom > bottom) {
            bottom = partBottom;
            last = part;
        }
    }
    return last;
}

/// The view shown at the window's smallest size and made the active window, so the keyboard reaches it.
bool showActive(MainWindowView &view) {
    view.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
    view.show();
    view.activateWindow();
    return QTest::qWaitForWindowActive(&view);
}

/// How many pixels of `part`'s place in `view` (and two pixels around it) differ between `with`
/// and `without`, by more than a trace in some channel.
int changedPixels(QWidget &view, QWidget *part, const QImage &with, const QImage &without) {
    const QRect place =
        QRect(part->mapTo(&view, QPoint()), part->size()).adjusted(-2, -2, 2, 2) & view.rect();
    int changed = 0;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor a = with.pixelColor(x, y);
            const QColor b = without.pixelColor(x, y);
            if (std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())}) > 24) {
                ++changed;
            }
        }
    }
    return changed;
}

/// The focused widget as a name for messages: its class, and its accessible name or text.
std::string describe(const QWidget *widget) {
    if (widget == nullptr) {
        return "nothing";
    }
    QString name = widget->accessibleName();
    if (name.isEmpty()) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            name = button->text();
        }
    }
    return std::string(widget->metaObject()->className()) + " \"" + name.toStdString() + "\"";
}

// Shown, off screen, at the smallest size the window allows.
void showAtMinimumSize(MainWindowView &view) {
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
    view.show();
}

/// The window's own error note (not one a tab shows) while it is shown; none otherwise.
ErrorNote *windowErrorNote(MainWindowView &view) {
    ErrorNote *note = nullptr;
    for (ErrorNote *candidate : view.findChildren<ErrorNote *>()) {
        if (!view.tabView()->isAncestorOf(candidate) && candidate->isVisibleTo(&view)) {
            note = candidate;
        }
    }
    return note;
}

} // namespace

TEST(MainWindowViewTest, EveryTabAndTheWelcomeAreUsableAtTheWindowsMinimumSize) {
    AppHarness h;
    AppModel &model = h.start();
    MainWindowView view(model, nullptr);
    showAtMinimumSize(view);
    for (const Scenarios::Window &window : Scenarios::windows(h.now(), h.calendar())) {
        PreviewStage::stage(model, window.state);
        model.setSettingsTab(window.tab);
        settleWidgets();
        SCOPED_TRACE(window.name);
        ASSERT_EQ(view.size(), QSize(MainWindowView::minimumWidth, MainWindowView::minimumHeight));
        QWidget *last = lastPart(&view, view.tabView());
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(reachable(&view, last)) << last->metaObject()->className() << " at the foot of the tab";
    }

    PreviewStage::stage(model, PreviewStage::State{.connected = {AgentKind::claude},
                                                   .found = {AgentKind::codex, AgentKind::gemini},
                                                   .helper = HelperLink::Status::notInstalled()});
    model.setShowingWelcome(true);
    settleWidgets();
    OnboardingView *welcome = view.welcome();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(reachable(&view, welcome->doneButton())) << "Done is in view";
    std::vector<WelcomeStep *> steps;
    for (WelcomeStep *step : welcome->findChildren<WelcomeStep *>()) {
        if (step->isVisibleTo(&view)) {
            steps.push_back(step);
        }
    }
    ASSERT_FALSE(steps.empty());
    WelcomeStep *lastStep =
        *std::max_element(steps.begin(), steps.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
    EXPECT_TRUE(reachable(&view, lastStep)) << "the last step scrolls fully into view";
    EXPECT_TRUE(reachable(&view, lastStep->action())) << "and its switch with it";
}

TEST(MainWindowViewTest, TheSidebarListsTheEditionsTabsAndChoosesOne) {
    AppHarness h;
    AppModel &model = h.start();
    MainWindowView view(model, nullptr);
    EXPECT_EQ(tabsOf(view),
              (std::vector<SettingsTab>{SettingsTab::home, SettingsTab::agents, SettingsTab::activity,
                                        SettingsTab::lidClosed, SettingsTab::general}));
    EXPECT_TRUE(view.sidebarRow(SettingsTab::home)->selected());
    EXPECT_EQ(view.titleBar()->title(), "Home");
    EXPECT_NE(qobject_cast<HomeView *>(view.tabView()), nullptr);

    view.resize(940, 760);
    view.show();
    QTest::mouseClick(view.sidebarRow(SettingsTab::general), Qt::LeftButton, {}, QPoint(150, 14));
    EXPECT_EQ(model.settingsTab(), SettingsTab::general) << "the row's empty part takes the click too";
    EXPECT_TRUE(view.sidebarRow(SettingsTab::general)->selected());
    EXPECT_FALSE(view.sidebarRow(SettingsTab::home)->selected());
    // The selected row is announced as such; a second click changes nothing.
    EXPECT_TRUE(view.sidebarRow(SettingsTab::general)->isChecked());
    EXPECT_FALSE(view.sidebarRow(SettingsTab::home)->isChecked());
    QTest::mouseClick(view.sidebarRow(SettingsTab::general), Qt::LeftButton);
    EXPECT_TRUE(view.sidebarRow(SettingsTab::general)->selected());
    EXPECT_TRUE(view.sidebarRow(SettingsTab::general)->isChecked());
    EXPECT_EQ(view.titleBar()->title(), "Settings");
    EXPECT_EQ(view.sidebarRow(SettingsTab::general)->width(), MainWindowView::sidebarWidth - 20);

    AppHarness store(AppHarness::Options{.edition = Edition::appStore});
    MainWindowView storeView(store.start(), nullptr);
    EXPECT_EQ(tabsOf(storeView), (std::vector<SettingsTab>{SettingsTab::home, SettingsTab::agents,
                                                           SettingsTab::activity, SettingsTab::general}));
}

// Tab reaches the sidebar's rows and Space chooses one, so the row the keyboard is on must show:
// on the selected row's grey as on the bare sidebar, in either scheme.
TEST(MainWindowViewTest, AFocusedSidebarRowShowsItsRing) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (selected ? "selected" : "not selected")
                                              << (scheme == ColorScheme::dark ? ", dark" : ", light"));
            SidebarRow row(SettingsTab::agents, selected, false, {});
            // On the row's top edge, right of its title.
            EXPECT_GE(focusChangeAt(row, QPoint(row.sizeHint().width() - 20, 1), scheme), 48);
            // The focus a window hands its first row as it opens stays unseen until a key is used.
            SidebarRow opened(SettingsTab::home, selected, false, {});
            EXPECT_EQ(focusChangeAt(opened, QPoint(opened.sizeHint().width() - 20, 1), scheme,
                                    Qt::ActiveWindowFocusReason),
                      0);
        }
    }
}

// The error note floats over the foot of the tab; while it shows, the tab's last line (the Home
// tab's last activity row, Settings' "Show welcome screen", the Activity tab's footnote) can still
// be brought fully into view above it, and once it goes the page is as long as before.
TEST(MainWindowViewTest, WhileAnErrorShowsTheFootOfEveryTabScrollsClearOfTheNote) {
    AppHarness h;
    AppModel &model = h.start();
    MainWindowView view(model, nullptr);
    showAtMinimumSize(view);
    const AppModel::AppError error{
        AppModel::AppError::Source::forAgent(AgentKind::claude),
        "Could not write ~/.claude/settings.json: Permission denied. Pelimor keeps the file as it was; "
        "fix its permissions and connect Claude Code again."};
    for (const Scenarios::Window &window : Scenarios::windows(h.now(), h.calendar())) {
        SCOPED_TRACE(window.name);
        PreviewStage::stage(model, window.state);
        model.setSettingsTab(window.tab);
        settleWidgets();
        QScrollArea *page = chromeOf(view) ? chromeOf(view)->scrollArea() : nullptr;
        const int longestWithout = page ? page->verticalScrollBar()->maximum() : 0;

        model.setError(error);
        settleWidgets();
        ErrorNote *note = windowErrorNote(view);
        ASSERT_NE(note, nullptr);
        const QRect noteRect(note->mapTo(&view, QPoint()), note->size());
        QWidget *last = lastPart(&view, view.tabView());
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(reachable(&view, last)) << last->metaObject()->className() << " at the foot of the tab";
        const QRect lastRect(last->mapTo(&view, QPoint()), last->size());
        EXPECT_FALSE(lastRect.intersects(noteRect))
            << last->metaObject()->className() << " ends at " << lastRect.bottom() << ", the note starts at "
            << noteRect.top();

        model.setError(std::nullopt);
        settleWidgets();
        if (page) {
            EXPECT_EQ(page->verticalScrollBar()->maximum(), longestWithout) << "the room goes with the note";
        }
    }
}

// Two rows must never look chosen: a row chosen with the mouse takes the focus, and the ring with it
// only when the keyboard was in use; from a control in the old page the focus lands on the row, and
// Tab goes on into the new page.
TEST(MainWindowViewTest, TheFocusAndItsRingFollowTheRowChosenWithTheMouse) {
    AppHarness h;
    AppModel &model = h.start();
    MainWindowView view(model, nullptr);
    ASSERT_TRUE(showActive(view));
    SidebarRow *home = view.sidebarRow(SettingsTab::home);
    SidebarRow *settings = view.sidebarRow(SettingsTab::general);
    SidebarRow *activity = view.sidebarRow(SettingsTab::activity);

    // The keyboard reaches the Home row.
    home->clearFocus();
    home->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(home->ringShown());
    QTest::mouseClick(settings, Qt::LeftButton);
    settleWidgets();
    EXPECT_EQ(model.settingsTab(), SettingsTab::general);
    EXPECT_FALSE(home->ringShown()) << "the row left behind loses its ring";
    EXPECT_TRUE(settings->hasFocus());
    EXPECT_TRUE(settings->ringShown()) << "the keyboard was in use: the ring moves to the chosen row";

    // A pointer user's focus in a page (a time field clicked): the chosen row takes it without a ring.
    model.setSettingsTab(SettingsTab::home);
    settleWidgets();
    QWidget *field = nullptr;
    for (QWidget *w : view.tabView()->findChildren<QWidget *>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible()) {
            field = w;
            break;
        }
    }
    ASSERT_NE(field, nullptr) << "the Home tab has a control that takes the focus";
    field->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(activity, Qt::LeftButton);
    settleWidgets();
    EXPECT_EQ(model.settingsTab(), SettingsTab::activity);
    EXPECT_EQ(QApplication::focusWidget(), activity);
    for (SidebarRow *row : view.sidebarRows()) {
        EXPECT_FALSE(row->ringShown()) << describe(row);
    }
    QTest::mouseClick(settings, Qt::LeftButton);
    settleWidgets();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settleWidgets();
    EXPECT_TRUE(view.tabView()->isAncestorOf(QApplication::focusWidget()))
        << "Tab from the last row enters the page; got " << describe(QApplication::focusWidget());
}

// The welcome holds the focus itself (Return is its Done, and no step wears a ring the keyboard did
// not put there); leaving it hands the focus to the Home row, without a ring.
TEST(MainWindowViewTest, TheWelcomeHoldsTheFocusAndHandsItToTheHomeRow) {
    AppHarness h;
    AppModel &model = h.start();
    model.setSettingsTab(SettingsTab::general);
    model.setShowingWelcome(true);
    MainWindowView view(model, nullptr);
    ASSERT_TRUE(showActive(view));
    settleWidgets();
    ASSERT_NE(view.welcome(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), view.welcome());
    // Tab goes on into the steps, each stop showing where it is.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settleWidgets();
        QWidget *stop = QApplication::focusWidget();
        ASSERT_NE(stop, nullptr);
        EXPECT_TRUE(view.welcome()->isAncestorOf(stop)) << describe(stop);
        const QImage focused = view.grab().toImage();
        stop->clearFocus();
        const QImage plain = view.grab().toImage();
        stop->setFocus(Qt::TabFocusReason);
        EXPECT_GE(changedPixels(view, stop, focused, plain), 12) << describe(stop) << " shows no focus";
    }
    view.welcome()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settleWidgets();
    EXPECT_FALSE(model.showingWelcome()) << "Return acts as Done";
    EXPECT_EQ(model.settingsTab(), SettingsTab::home);
    EXPECT_EQ(QApplication::focusWidget(), view.sidebarRow(SettingsTab::home));
    for (SidebarRow *row : view.sidebarRows()) {
        EXPECT_FALSE(row->ringShown()) << describe(row);
    }

    // A change of tab from elsewhere (the panel's button) takes the focus and its ring along.
    view.sidebarRow(SettingsTab::home)->takeFocus(true);
    model.setSettingsTab(SettingsTab::activity);
    settleWidgets();
    EXPECT_TRUE(view.sidebarRow(SettingsTab::activity)->ringShown());
    EXPECT_FALSE(view.sidebarRow(SettingsTab::home)->ringShown());
}

// Every stop the Tab key makes in every tab shows where it is; while the error note shows, each stop
// is scrolled into sight clear of it and of the title strip, and the note's close button is a stop.
TEST(MainWindowViewTest, EveryTabStopShowsWhereItIsClearOfTheNote) {
    AppHarness h;
    AppModel &model = h.start();
    MainWindowView view(model, nullptr);
    ASSERT_TRUE(showActive(view));
    const AppModel::AppError error{AppModel::AppError::Source::forAgent(AgentKind::claude),
                                   "Could not write ~/.claude/settings.json: Permission denied."};
    for (const bool withError : {false, true}) {
        model.setError(withError ? std::optional(error) : std::nullopt);
        for (const SettingsTab tab : model.sidebarTabs()) {
            SCOPED_TRACE(::testing::Message() << rawValue(tab) << (withError ? ", with the error" : ""));
            model.setSettingsTab(tab);
            settleWidgets();
            SidebarRow *start = view.sidebarRow(tab);
            start->setFocus(Qt::TabFocusReason);
            bool reachedDismiss = false;
            int stops = 0;
            for (; stops < 120; ++stops) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                settleWidgets();
                QWidget *stop = QApplication::focusWidget();
                ASSERT_NE(stop, nullptr);
                if (stop == start) {
                    break;
                }
                if (qobject_cast<SidebarRow *>(stop) != nullptr) {
                    continue;
                }
                ASSERT_TRUE(stop->isVisible()) << describe(stop);
                const bool inNote = !view.tabView()->isAncestorOf(stop);
                reachedDismiss = reachedDismiss || (inNote && stop->accessibleName() == "Dismiss");
                const QImage focused = view.grab().toImage();
                stop->clearFocus();
                const QImage plain = view.grab().toImage();
                stop->setFocus(Qt::TabFocusReason);
                EXPECT_GE(changedPixels(view, stop, focused, plain), 12)
                    << describe(stop) << " shows no focus";
                if (withError && !inNote) {
                    ErrorNote *note = windowErrorNote(view);
                    ASSERT_NE(note, nullptr);
                    const QRect noteRect(note->mapTo(&view, QPoint()), note->size());
                    const QRect stopRect(stop->mapTo(&view, QPoint()), stop->size());
                    EXPECT_FALSE(stopRect.intersects(noteRect)) << describe(stop) << " under the note";
                    EXPECT_GE(stopRect.top(), TitleBar::stripHeight)
                        << describe(stop) << " under the title strip";
                }
            }
            EXPECT_LT(stops, 120) << "Tab comes back round to the row";
            EXPECT_EQ(reachedDismiss, withError);
        }
    }
}

TEST(MainWindowViewTest, TheAgentsRowWearsTheBadgeForUnfinishedSetupOrAFoundAgent) {
    struct Case {
        const char *name;
        std::vector<const char *> present;
        std::vector<AgentKind> connected;
        bool badge;
    };
    const Case cases[] = {
        {"nothing connected, one found", {".claude"}, {}, false},
        {"one connected, another found", {".claude", ".cursor"}, {AgentKind::claude}, true},
        {"one connected, nothing else found", {".claude"}, {AgentKind::claude}, false},
        // Codex asks the user to approve its hooks first.
        {"finishing steps pending", {".codex"}, {AgentKind::codex}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.installHookTool();
        for (const char *folder : c.present) {
            fs::create_directories(h.home() / folder);
        }
        AppModel &model = h.start();
        MainWindowView view(model, nullptr);
        for (const AgentKind agent : c.connected) {
            model.connect(agent);
        }
        EXPECT_EQ(MainWindowView::agentsBadge(model), c.badge);
        EXPECT_EQ(view.sidebarRow(SettingsTab::agents)->badge(), c.badge);
        for (const SidebarRow *row : view.sidebarRows()) {
            if (row->tab() != SettingsTab::agents) {
                EXPECT_FALSE(row->badge());
            }
        }
    }
}

TEST(MainWindowViewTest, ChangingTabClearsTheScrolledTitle) {
    AppHarness h;
    AppModel &model = h.start();
    model.setLogEntries(sampleLog(h.now()));
    MainWindowView view(model, nullptr);
    // The panel's sections fill most of the page; as tall as they make it.
    view.tabView()->setMinimumHeight(1400);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(940, 640);
    view.show();
    settleWidgets();

    SettingsScrollChrome *chrome = chromeOf(view);
    ASSERT_NE(chrome, nullptr);
    ASSERT_GT(chrome->metrics().maxOffset, 2) << "the Home page is taller than the window";
    chrome->scrollTo(120);
    EXPECT_TRUE(view.titleScrolled());
    EXPECT_TRUE(view.titleBar()->scrolled());

    QTest::mouseClick(view.sidebarRow(SettingsTab::agents), Qt::LeftButton);
    settleWidgets();
    EXPECT_FALSE(view.titleScrolled());
    EXPECT_FALSE(view.titleBar()->scrolled());

    // Back home, the page starts again at its top.
    model.setSettingsTab(SettingsTab::home);
    settleWidgets();
    ASSERT_NE(chromeOf(view), nullptr);
    EXPECT_EQ(chromeOf(view)->metrics().offset, 0);
    EXPECT_FALSE(view.titleScrolled());

    // Activity sits below 40 points of room with no tracking at all.
    model.setSettingsTab(SettingsTab::activity);
    settleWidgets();
    EXPECT_EQ(chromeOf(view), nullptr);
    ASSERT_NE(qobject_cast<ActivityTab *>(view.tabView()), nullptr);
    EXPECT_EQ(view.tabView()->mapTo(&view, QPoint(0, 0)), QPoint(MainWindowView::sidebarWidth, 40));
}

TEST(MainWindowViewTest, EveryTabStartsBelowTheTitleStrip) {
    AppHarness h;
    AppModel &model = h.start();
    model.setLogEntries(sampleLog(h.now()));
    MainWindowView view(model, nullptr);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(940, 760);
    view.show();
    for (const SettingsTab tab : tabsOf(view)) {
        model.setSettingsTab(tab);
        settleWidgets();
        SCOPED_TRACE(view.titleBar()->title().toStdString());
        // The highest thing the tab draws: a widget of its own that has no children to draw it.
        int top = view.height();
        for (QWidget *part : view.tabView()->findChildren<QWidget *>()) {
            if (part->isVisibleTo(&view) && part->findChildren<QWidget *>().isEmpty() &&
                !part->size().isEmpty()) {
                top = std::min(top, part->mapTo(&view, QPoint()).y());
            }
        }
        EXPECT_GE(top, TitleBar::stripHeight) << "under the title strip before anything is scrolled";
        EXPECT_LT(top, TitleBar::stripHeight + 32) << "and not far below it";
    }
}

TEST(MainWindowViewTest, TheFooterSaysWhetherTheComputerIsKeptAwake) {
    AppHarness h;
    AppModel &model = h.start();
    MainWindowView view(model, nullptr);
    EXPECT_EQ(view.footerText(), "Sleeping normally");
    EXPECT_FALSE(view.footerLogo()->awake());
    model.startManual(0);
    ASSERT_TRUE(model.decision().keepAwake);
    EXPECT_EQ(view.footerText(), "Awake");
    EXPECT_TRUE(view.footerLogo()->awake());

    // The system takes the lock away and refuses it again: the footer no longer says awake.
    h.assertions().dropAll();
    h.assertions().grant = false;
    h.advance(2);
    ASSERT_TRUE(model.decision().keepAwake);
    EXPECT_EQ(view.footerText(), "Not kept awake");
    EXPECT_FALSE(view.footerLogo()->awake());
}

TEST(MainWindowViewTest, ClosingTheWelcomeLandsOnHome) {
    AppHarness h;
    AppModel &model = h.start();
    model.setSettingsTab(SettingsTab::general);
    model.setShowingWelcome(true);
    MainWindowView view(model, nullptr);
    view.resize(940, 760);
    view.show();
    ASSERT_NE(view.welcome(), nullptr);
    EXPECT_FALSE(view.sidebarRow(SettingsTab::home)->isVisible()) << "the welcome fills the window";

    view.closeWelcome();
    settleWidgets();
    EXPECT_FALSE(model.showingWelcome());
    EXPECT_EQ(model.settingsTab(), SettingsTab::home);
    EXPECT_EQ(view.welcome(), nullptr);
    EXPECT_TRUE(view.sidebarRow(SettingsTab::home)->isVisible());
    EXPECT_NE(qobject_cast<HomeView *>(view.tabView()), nullptr);

    // The Settings tab's action brings it back in the same window.
    view.showWelcome();
    EXPECT_TRUE(model.showingWelcome());
    EXPECT_NE(view.welcome(), nullptr);
}

TEST(MainWindowViewTest, TheHostOpensAtTheContentSizeAndKeepsTheMinimum) {
    AppHarness h;
    AppModel &model = h.start();
    QMenu menu;
    MainWindowHost host(model, nullptr, menu);
    // The test's screen is small; on one with room the window keeps its size and its minimum.
    host.fitTo({0, 0, 1920, 1080}, {0, 0, 1920, 1080});
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    settleWidgets();
    const QSize first(940, 760 + host.height() - host.view()->height());
    EXPECT_EQ(host.size(), first);
    EXPECT_EQ(host.view()->size(), QSize(940, 760));
    host.resize(500, 400);
    settleWidgets();
    EXPECT_GE(host.view()->width(), 780);
    EXPECT_GE(host.view()->height(), 640);
}

TEST(MainWindowViewTest, RendersHomeAndActivityInLightAndDark) {
    AppHarness h;
    h.installHookTool();
    fs::create_directories(h.home() / ".claude");
    fs::create_directories(h.home() / ".cursor");
    AppModel &model = h.start();
    model.connect(AgentKind::claude);
    model.setLogEntries(sampleLog(h.now()));

    MainWindowView view(model, nullptr);
    ASSERT_TRUE(view.sidebarRow(SettingsTab::agents)->badge());
    EXPECT_TRUE(writeLightAndDark(view, {940, 760}, "main-window-home"));
    model.setSettingsTab(SettingsTab::activity);
    settleWidgets();
    EXPECT_TRUE(writeLightAndDark(view, {940, 760}, "main-window-activity"));
    auto *activity = qobject_cast<ActivityTab *>(view.tabView());
    ASSERT_NE(activity, nullptr);
    activity->askToClear();
    EXPECT_TRUE(writeLightAndDark(view, {940, 760}, "main-window-activity-clear"));
    activity->cancelClear();

    // Awake, with a thousand entries in the table and the Home page scrolled under the title.
    model.startManual(0);
    std::vector<ActivityEntry> full;
    const std::vector<ActivityEntry> samples = sampleLog(h.now());
    for (int i = 0; i < 1000; ++i) {
        const ActivityEntry &sample = samples[static_cast<std::size_t>(i % 10)];
        full.emplace_back(h.now() - 600.0 * (1000 - i), sample.kind, sample.reason, onBattery);
    }
    model.setLogEntries(full);
    settleWidgets();
    EXPECT_TRUE(writeLightAndDark(view, {940, 760}, "main-window-activity-full"));
    model.setSettingsTab(SettingsTab::home);
    view.tabView()->setMinimumHeight(1400);
    settleWidgets();
    view.resize(940, 760);
    settleWidgets();
    ASSERT_NE(chromeOf(view), nullptr);
    chromeOf(view)->scrollTo(200);
    view.titleBar()->finishFade();
    EXPECT_TRUE(writeLightAndDark(view, {940, 760}, "main-window-home-scrolled"));
}

TEST(MainWindowViewTest, TheWindowsMenuStripTakesTheAppearanceInForce) {
    AppHarness h;
    AppModel &model = h.start();
    QMenu menu;
    MainWindowHost host(model, nullptr, menu);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    settleWidgets();
    QMenuBar *strip = host.menuBar();
    ASSERT_FALSE(strip->isNativeMenuBar());
    const auto ground = [strip] {
        const QImage picture = strip->grab().toImage();
        return qGray(picture.pixel(picture.width() - 4, picture.height() / 2));
    };
    const int light = ground();
    setApplicationColorScheme(ColorScheme::dark);
    const int dark = ground();
    setApplicationColorScheme(ColorScheme::light);
    EXPECT_GT(light, 180);
    EXPECT_LT(dark, 90) << "the strip turns dark with the window";
}
