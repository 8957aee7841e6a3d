// The Activity tab: the filter, the table's cells and time labels, export through the controller,
// and clearing, which asks first and then empties the log on disk too.

#include "PelimorUI/window/ActivityTab.h"
#include "PelimorCore/ActivityLog.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/SettingsScroller.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "PelimorUI/window/ActivityEntryDelegate.h"
#include "PelimorUI/window/ActivityFilterBar.h"
#include "PelimorUI/window/ActivityTimeText.h"
#include "PelimorUI/window/MainWindowView.h"
#include "tests/app/support/AppHarness.h"

#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <fstream>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;
using Kind = ActivityEntry::Kind;

namespace {

// Per the cells test further down, these fields read as Battery, 64% and lid Open; the same
// snapshot is shared by every entry the tests build, so no test depends on power or lid state
// unless it makes its own.
const PowerSnapshot onBattery{false, 64, ThermalLevel::nominal, false, false};

/// One entry of every kind, a minute apart, oldest first; each reason names its kind.
std::vector<ActivityEntry> everyKind(Date start) {
    // Thirteen kinds, matching the 13 entries the clear test expects to find on disk. The filter
    // cases below list these reasons newest first, so the expected order there is this list
    // reversed.
    std::vector<ActivityEntry> log;
    const Kind kinds[] = {Kind::keptAwake, Kind::stillAwake,  Kind::allowedSleep,  Kind::safetyStop,
                          Kind::lidModeOn, Kind::lidModeOff,  Kind::forcedSleep,   Kind::macSlept,
                          Kind::macWoke,   Kind::modeChanged, Kind::wakeScheduled, Kind::lidSummary,
                          Kind::lidClosed};
    for (const Kind kind : kinds) {
        // log.size() is read before the new entry is added, so it is the entry's index: the first
        // lands at `start`, the thirteenth at start + 720 seconds. With start one hour ago, every
        // entry is in the past and oldest first.
        log.emplace_back(start + 60.0 * static_cast<double>(log.size()), kind, std::string(rawValue(kind)),
                         onBattery);
    }
    return log;
}

// Reasons rather than whole entries, so a test states the expected order as plain strings and a
// failure prints readably.
std::vector<std::string> reasons(const std::vector<ActivityEntry> &entries) {
    std::vector<std::string> list;
    for (const auto &entry : entries) {
        list.push_back(entry.reason);
    }
    return list;
}

// Reads what the table's model displays, not what the tab holds; the filter test expects the label
// followed by the reason, as in "Mode changed: modeChanged".
std::vector<std::string> shownRows(const QListView &table) {
    std::vector<std::string> list;
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        list.push_back(table.model()->index(row, 0).data().toString().toStdString());
    }
    return list;
}

} // namespace

TEST(ActivityTabTest, TheFilterNarrowsTheListNewestFirst) {
    AppHarness h;
    AppModel &model = h.start();
    // The log spans from an hour ago to 48 minutes ago, one entry of each kind.
    model.setLogEntries(everyKind(h.now() - 3600));
    ActivityTab tab(model);

    struct Case {
        ActivityFilter filter;
        std::vector<std::string> shown;
    };
    // Each case sets the filter afresh, so the expectations are not cumulative. The awake group
    // takes lidModeOn and the sleep group takes lidModeOff, which splits the lid pair between
    // them.
    const Case cases[] = {
        {ActivityFilter::safety, {"safetyStop"}},
        {ActivityFilter::modes, {"modeChanged"}},
        {ActivityFilter::awake, {"lidModeOn", "stillAwake", "keptAwake"}},
        // Waking up and a scheduled wake count as sleep.
        {ActivityFilter::sleep,
         {"wakeScheduled", "macWoke", "macSlept", "forcedSleep", "lidModeOff", "allowedSleep"}},
        // The lid's summary and "Lid closed" appear only here.
        {ActivityFilter::all,
         {"lidClosed", "lidSummary", "wakeScheduled", "modeChanged", "macWoke", "macSlept", "forcedSleep",
          "lidModeOff", "lidModeOn", "safetyStop", "allowedSleep", "stillAwake", "keptAwake"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.filter)));
        tab.setFilter(c.filter);
        EXPECT_EQ(reasons(tab.entries()), c.shown);
        // The table's row count must equal entries(), so the list the tab reports and the rows
        // drawn come from the same filtering.
        EXPECT_EQ(tab.table()->model()->rowCount(), static_cast<int>(c.shown.size()));
    }

    // Choosing a segment is what sets the filter.
    tab.resize(700, 500);
    tab.show();
    QCoreApplication::processEvents();
    ActivityFilterBar *bar = tab.filterBar();
    // Clicks the centre of the segment rectangle the bar reports; checking filter() afterwards
    // proves the click, not a direct setFilter, changed it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->segmentRect(ActivityFilter::modes).center().toPoint());
    EXPECT_EQ(tab.filter(), ActivityFilter::modes);
    EXPECT_EQ(shownRows(*tab.table()), std::vector<std::string>{"Mode changed: modeChanged"});

    // New events appear at the top while the tab is open, under the filter in force.
    auto log = model.logEntries();
    // Both new entries are stamped now, newer than the whole earlier log. Only the mode change
    // passes the Mode changes filter still in force, so the kept-awake entry must not appear.
    log.emplace_back(h.now(), Kind::modeChanged, "newest", onBattery);
    log.emplace_back(h.now(), Kind::keptAwake, "not a mode", onBattery);
    // The whole log is replaced, not appended to; the tab is expected to follow the model without
    // being asked.
    model.setLogEntries(log);
    EXPECT_EQ(reasons(tab.entries()), (std::vector<std::string>{"newest", "modeChanged"}));
}

TEST(ActivityTabTest, AReasonLongerThanItsColumnShowsWholeAsItsTooltip) {
    AppHarness h;
    AppModel &model = h.start();
    const std::string reason = "Claude Code in shop, Codex in api and Gemini CLI in docs working on a long "
                               "refactoring that touches every module of the project";
    model.setLogEntries({ActivityEntry(h.now(), Kind::keptAwake, reason, onBattery)});
    ActivityTab tab(model);
    // Lets show() run the real layout and sizing without putting a window on the screen, so
    // visualRect and the delegate's columns have true widths.
    tab.setAttribute(Qt::WA_DontShowOnScreen, true);
    tab.resize(700, 400);
    tab.show();
    QCoreApplication::processEvents();
    QWidget *viewport = tab.table()->viewport();
    const QRect row = tab.table()->visualRect(tab.table()->model()->index(0, 0));
    // Columns computed the way the delegate would for a row of this width; only the reason
    // column's position and width are used.
    const auto cols =
        ActivityEntryDelegate::columns(row.width(), ActivityEntryDelegate::timeWidth(QStringList()));
    const auto reasonColumn = cols[ActivityEntryDelegate::reason];
    // The reason string is long enough that it cannot fit a column under 600 pixels, so the
    // tooltip is the only place it shows whole.
    ASSERT_LT(reasonColumn.second, 600) << "the reason does not fit its column";
    // Clears any tooltip left from earlier, so the text read below can only come from the help
    // event sent here.
    QToolTip::hideText();
    // Somewhere in the reason's cell; the exact time column width does not matter here.
    const QPoint inReason(static_cast<int>(reasonColumn.first + reasonColumn.second / 2) + 30,
                          row.center().y());
    // Sending the help event directly to the viewport skips the hover delay, so the tooltip is set
    // synchronously before the check.
    QHelpEvent help(QEvent::ToolTip, inReason, viewport->mapToGlobal(inReason));
    QCoreApplication::sendEvent(viewport, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), reason);
}

// At the window's 780-pixel minimum the reason gets the room the event labels shown leave unused
// (it was cut to a dozen letters beside a half-empty Event column), the labels stay whole, and once
// the rows scroll the slim scroller sits beside the Lid column, not over it.
TEST(ActivityTabTest, AtTheMinimumWidthTheReasonTakesTheEventsSpareRoomAndTheScrollerCoversNoColumn) {
    AppHarness h;
    AppModel &model = h.start();
    const Kind kinds[] = {Kind::keptAwake, Kind::allowedSleep, Kind::modeChanged, Kind::stillAwake};
    std::vector<ActivityEntry> log;
    // Sixty entries ten minutes apart, cycling through four kinds, enough rows to overflow the
    // table at the window's minimum height so the scroller appears.
    for (int i = 0; i < 60; ++i) {
        log.emplace_back(h.now() - 600.0 * (60 - i), kinds[i % 4],
                         "Claude Code in shop and Codex in api working on the refactoring", onBattery);
    }
    model.setLogEntries(log);
    model.setSettingsTab(SettingsTab::activity);
    MainWindowView view(model, nullptr);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
    view.show();
    // Three rounds of layout requests and events, because laying out one level posts requests for
    // the next; without them the viewport width read below could be stale.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    auto *tab = qobject_cast<ActivityTab *>(view.tabView());
    ASSERT_NE(tab, nullptr);
    // Relies on the table's item delegate being an ActivityEntryDelegate; the test has already
    // confirmed the tab is an ActivityTab.
    const auto *delegate = static_cast<const ActivityEntryDelegate *>(tab->table()->itemDelegate());
    const int rowWidth = tab->table()->viewport()->width();
    // columnsAcross sizes the event column for the labels actually shown, while columns with
    // timeWidth() below is the sizing that leaves the reason under 160 here; the reason is
    // expected to gain what the four shown labels leave over.
    const auto cols = delegate->columnsAcross(rowWidth);
    EXPECT_EQ(tab->titleColumns(), cols) << "the titles stand over the cells";
    const auto everyKindColumns = ActivityEntryDelegate::columns(rowWidth, delegate->timeWidth());
    EXPECT_LT(everyKindColumns[ActivityEntryDelegate::reason].second, 160) << "the window is that narrow";
    EXPECT_GT(cols[ActivityEntryDelegate::reason].second,
              everyKindColumns[ActivityEntryDelegate::reason].second);
    EXPECT_GE(cols[ActivityEntryDelegate::reason].second, 150) << "room for a sentence's start";
    for (const Kind kind : kinds) {
        EXPECT_FALSE(ActivityEntryDelegate::cut(ActivityEntryDelegate::event,
                                                QString::fromUtf8(std::string(label(kind))),
                                                cols[ActivityEntryDelegate::event].second))
            << label(kind);
    }
    // Columns are fractional, so half a pixel of tolerance; the lid column's end must meet the
    // row's end.
    EXPECT_NEAR(cols[ActivityEntryDelegate::lid].first + cols[ActivityEntryDelegate::lid].second, rowWidth,
                0.5)
        << "the columns fill the row";

    // The rows scroll: the scroller stands in room of its own at the rows' trailing edge.
    ASSERT_GT(tab->table()->verticalScrollBar()->maximum(), 0);
    const SettingsScroller *scroller = tab->table()->findChild<SettingsScroller *>();
    ASSERT_NE(scroller, nullptr);
    ASSERT_TRUE(scroller->isVisibleTo(tab->table()));
    // The viewport's right edge, mapped into the table's coordinates, where the scroller's
    // geometry is also given, so the two can be compared.
    const int rowsEnd = tab->table()->viewport()->mapTo(tab->table(), QPoint(rowWidth, 0)).x();
    EXPECT_LE(rowsEnd, scroller->geometry().left()) << "the Lid column ends before the scroller";

    // Nothing to scroll: the rows take the whole width again.
    tab->setFilter(ActivityFilter::modes);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->table()->viewport()->width(), tab->table()->width());
}

// The table's tooltips are drawn in the window's scheme: a dark window's are dark.
TEST(ActivityTabTest, ATooltipInADarkWindowIsDark) {
    AppHarness h;
    AppModel &model = h.start();
    const std::string reason = "Claude Code in shop, Codex in api and Gemini CLI in docs working on a long "
                               "refactoring that touches every module of the project";
    model.setLogEntries({ActivityEntry(h.now(), Kind::keptAwake, reason, onBattery)});
    model.setSettingsTab(SettingsTab::activity);
    // A fresh window per scheme, so one scheme's palette cannot carry over into the other's check.
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        MainWindowView view(model, nullptr);
        setColorScheme(&view, scheme);
        view.setAttribute(Qt::WA_DontShowOnScreen, true);
        view.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
        view.show();
        QCoreApplication::processEvents();
        auto *tab = qobject_cast<ActivityTab *>(view.tabView());
        ASSERT_NE(tab, nullptr);
        QWidget *viewport = tab->table()->viewport();
        const QRect row = tab->table()->visualRect(tab->table()->model()->index(0, 0));
        const auto reasonColumn = static_cast<const ActivityEntryDelegate *>(tab->table()->itemDelegate())
                                      ->columnsAcross(row.width())[ActivityEntryDelegate::reason];
        const QPoint inReason(static_cast<int>(reasonColumn.first + reasonColumn.second / 2),
                              row.center().y());
        QHelpEvent help(QEvent::ToolTip, inReason, viewport->mapToGlobal(inReason));
        QCoreApplication::sendEvent(viewport, &help);
        EXPECT_EQ(QToolTip::text().toStdString(), reason);
        // The tooltip's palette must match the theme's surface and ink resolved for this scheme,
        // not the platform's default tooltip colours.
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), Theme::surface.resolve(scheme));
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), Theme::ink.resolve(scheme));
        // Hiding the tip makes the next scheme's check read a tooltip shown for that window.
        QToolTip::hideText();
    }
}

TEST(ActivityTabTest, ALongLogIsOneListAndNewEventsKeepAScrolledReadersPlace) {
    AppHarness h;
    AppModel &model = h.start();
    std::vector<ActivityEntry> log;
    // A thousand entries a minute apart, all the same kind so every filter but one shows them all.
    for (int i = 0; i < 1000; ++i) {
        log.emplace_back(h.now() - 60.0 * (1000 - i), Kind::stillAwake, "entry " + std::to_string(i),
                         onBattery);
    }
    model.setLogEntries(log);
    ActivityTab tab(model);
    tab.setAttribute(Qt::WA_DontShowOnScreen, true);
    tab.resize(700, 500);
    tab.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.table()->model()->rowCount(), 1000) << "every kept entry, none left out";
    // Rows are painted by the delegate rather than built as widgets, so the tab's child count
    // stays small however long the log is.
    EXPECT_LT(tab.findChildren<QWidget *>().size(), 40) << "no widget per entry";

    // Scrolled well down from the top; a value past the maximum is clamped by QScrollBar, either
    // way away from row 0.
    tab.table()->verticalScrollBar()->setValue(5000);
    // The row at the top of the viewport, recorded to prove prepending a newer entry does not
    // shift what the reader sees.
    const std::string shown = tab.table()->indexAt(QPoint(10, 5)).data().toString().toStdString();
    log.emplace_back(h.now(), Kind::keptAwake, "newest", onBattery);
    model.setLogEntries(log);
    EXPECT_EQ(tab.table()->indexAt(QPoint(10, 5)).data().toString().toStdString(), shown);
    // The new entry is first in the list even though it is off screen above the reader's position.
    EXPECT_EQ(tab.entries().front().reason, "newest");

    // Another filter starts at its top.
    tab.setFilter(ActivityFilter::awake);
    // Changing the filter resets the scroll position to the top rather than keeping the old
    // offset.
    EXPECT_EQ(tab.table()->verticalScrollBar()->value(), 0);
}

TEST(ActivityTabTest, FilterNamesAreTheSegmentTitlesAndNothingElse) {
    for (const ActivityFilter filter : allActivityFilters) {
        // Every filter's raw value parses back to that filter, so names and parsing cannot drift
        // apart.
        EXPECT_EQ(activityFilterFromRawValue(rawValue(filter)), filter);
    }
    EXPECT_EQ(rawValue(ActivityFilter::modes), "Mode changes");
    // "all" is not accepted even though a filter is named all in code; only the segment titles
    // parse, and the empty string does not.
    EXPECT_EQ(activityFilterFromRawValue("all"), std::nullopt);
    EXPECT_EQ(activityFilterFromRawValue(""), std::nullopt);
}

TEST(ActivityTabTest, ClearAsksFirstThenEmptiesTheLogOnDisk) {
    AppHarness h;
    const std::filesystem::path file = h.root().path() / "data" / "Pelimor" / "activity.json";
    // The path is set before start(), so the model's log is created writing to this file.
    h.services().activityLogPath = file;
    AppModel &model = h.start();
    // append() is expected to write the file; setLogEntries then gives the model's list the same
    // entries for the tab to show.
    model.log().append(everyKind(h.now() - 3600));
    model.setLogEntries(model.log().entries());
    // Reads and decodes the file on disk to prove the 13 entries were really saved before
    // clearing.
    ASSERT_EQ(ActivityLog::decode([&] {
                  std::ifstream in(file);
                  return std::string(std::istreambuf_iterator<char>(in), {});
              }())
                  ->size(),
              13u);

    ActivityTab tab(model);
    tab.resize(760, 500);
    tab.show();
    // Clearing is done under a narrow filter, to show it empties the whole log and not just the
    // rows shown.
    tab.setFilter(ActivityFilter::safety);

    // The first click only asks.
    QTest::mouseClick(tab.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.confirmingClear());
    EXPECT_TRUE(tab.confirmClearButton()->isVisible());
    EXPECT_FALSE(tab.clearButton()->isVisible());
    // The first click only swaps the button for the confirm and cancel pair; nothing is removed
    // yet.
    EXPECT_EQ(model.logEntries().size(), 13u);

    // Cancelling keeps everything.
    QTest::mouseClick(tab.cancelClearButton(), Qt::LeftButton);
    EXPECT_FALSE(tab.confirmingClear());
    EXPECT_EQ(model.log().entries().size(), 13u);

    // The second attempt goes through: ask again, then confirm.
    QTest::mouseClick(tab.clearButton(), Qt::LeftButton);
    QTest::mouseClick(tab.confirmClearButton(), Qt::LeftButton);
    EXPECT_FALSE(tab.confirmingClear());
    EXPECT_TRUE(model.logEntries().empty());
    EXPECT_TRUE(model.log().entries().empty());
    EXPECT_EQ(tab.table()->model()->rowCount(), 0);
    std::ifstream in(file);
    const std::string saved(std::istreambuf_iterator<char>(in), {});
    // The file must still decode, to an empty list, after clearing; the saved text is printed if
    // it does not.
    EXPECT_EQ(ActivityLog::decode(saved), std::vector<ActivityEntry>{}) << saved;

    // Under any filter, nothing until new events arrive.
    for (const ActivityFilter filter : allActivityFilters) {
        tab.setFilter(filter);
        EXPECT_TRUE(tab.entries().empty());
    }
}

TEST(ActivityTabTest, ExportGoesThroughTheControllersSaveDialog) {
    AppHarness h;
    AppModel &model = h.start();
    model.log().append(everyKind(h.now() - 3600));
    model.setLogEntries(model.log().entries());
    const std::filesystem::path target = h.root().path() / "export.log";
    // The harness's save dialog returns this path; the test then checks the name proposed to it
    // and that a file was written there.
    h.saveDialog().choice = target;
    ActivityTab tab(model);
    tab.show();
    QTest::mouseClick(tab.exportButton(), Qt::LeftButton);
    EXPECT_EQ(h.saveDialog().proposedNames, std::vector<std::string>{"Pelimor activity.log"});
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST(ActivityTabTest, CellsShowTheEntrysPowerAndLidAndTheTimeByDay) {
    // Berlin, Wednesday 4 March 2026 at 10:00, in a locale with a 24-hour clock and day-month order.
    const Calendar calendar("Europe/Berlin");
    const ActivityTimeText text(calendar, "en_GB");
    // Now is 10:00; the cases below step back through the same day, the day before and older days.
    const Date now = *calendar.date({2026, 3, 4, 10, 0, 0});
    struct Case {
        DateComponents at;
        QString expected;
    };
    // Same day shows only the time; the day before is named Yesterday right down to its midnight;
    // two days back and older show day and month but no year, even across a year boundary.
    const Case cases[] = {
        {{2026, 3, 4, 0, 5, 0}, "00:05"},           {{2026, 3, 3, 23, 59, 0}, "Yesterday 23:59"},
        {{2026, 3, 3, 0, 0, 0}, "Yesterday 00:00"}, {{2026, 3, 2, 23, 59, 0}, "2 Mar 23:59"},
        {{2025, 12, 24, 8, 30, 0}, "24 Dec 08:30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(text.when(*calendar.date(c.at), now), c.expected);
    }

    // Under the C locale an older day is named by its month, not by a month number ("M12 24").
    const ActivityTimeText cLocale(calendar, timeLocaleID("", "", "C.UTF-8"));
    EXPECT_EQ(cLocale.when(*calendar.date({2025, 12, 24, 8, 30, 0}), now), "24 Dec 08:30");

    ActivityEntry known(now, Kind::lidModeOn, "Lid closed, staying awake",
                        {true, 80, ThermalLevel::nominal, true, false});
    ActivityEntry unknown(now, Kind::allowedSleep, "Nothing to do",
                          {false, std::nullopt, ThermalLevel::nominal, false, false});
    // A fixed time text, so the cells are checked apart from any clock or locale.
    const ActivityEntryDelegate::When when = [](Date) { return QStringLiteral("10:00"); };
    const auto a = ActivityEntryDelegate::cells(known, when);
    const auto b = ActivityEntryDelegate::cells(unknown, when);
    EXPECT_EQ(a[ActivityEntryDelegate::battery], "80%");
    // With no battery percentage, the battery cell shows an en dash rather than an empty cell.
    EXPECT_EQ(b[ActivityEntryDelegate::battery], QStringLiteral("\u2013"));
    EXPECT_EQ(a[ActivityEntryDelegate::power], "Power");
    EXPECT_EQ(b[ActivityEntryDelegate::power], "Battery");
    EXPECT_EQ(a[ActivityEntryDelegate::lid], "Closed");
    EXPECT_EQ(b[ActivityEntryDelegate::lid], "Open");
    EXPECT_EQ(a[ActivityEntryDelegate::event], "Lid-closed mode on");

    // The reason takes what the other columns leave, never under 160; they keep at least their set
    // widths, and the short words of battery, power and lid are never cut.
    const auto wide = ActivityEntryDelegate::columns(800);
    qreal others = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (i != ActivityEntryDelegate::reason) {
            others += wide[i].second;
        }
    }
    // The non-reason columns together take at least 414 at a row of 800.
    EXPECT_GE(others, 414);
    EXPECT_EQ(wide[ActivityEntryDelegate::reason].second, 800 - others);
    // Passing 130 as the time width costs the reason exactly 30, so the time column in `wide` is
    // 100, the floor checked just below.
    EXPECT_EQ(ActivityEntryDelegate::columns(800, 130)[ActivityEntryDelegate::reason].second,
              800 - others - 30);
    EXPECT_EQ(ActivityEntryDelegate::timeWidth({"09:15"}), 100) << "never narrower than 100";
    // Narrower than the columns were drawn for (the window at its minimum width), the reason gives
    // way so that the last columns stay inside the row, down to a floor.
    const qreal narrow = others + 120;
    const auto squeezed = ActivityEntryDelegate::columns(narrow);
    EXPECT_EQ(squeezed[ActivityEntryDelegate::reason].second, 120);
    EXPECT_EQ(squeezed[ActivityEntryDelegate::lid].first + squeezed[ActivityEntryDelegate::lid].second,
              narrow);
    // At 300, narrower than the other columns alone, the reason stops shrinking at 60.
    EXPECT_EQ(ActivityEntryDelegate::columns(300)[ActivityEntryDelegate::reason].second, 60);
    // Every event's label fits its column whole.
    for (const ActivityEntry &entry : everyKind(now)) {
        const QString text = QString::fromUtf8(std::string(label(entry.kind)));
        EXPECT_FALSE(ActivityEntryDelegate::cut(ActivityEntryDelegate::event, text,
                                                wide[ActivityEntryDelegate::event].second))
            << text.toStdString();
    }
    // Cells are measured in the 12-point system font; each short word must fit its column minus
    // the padding on both sides.
    const QFontMetricsF cell(Fonts::system(12));
    const std::pair<ActivityEntryDelegate::Column, const char *> words[] = {
        {ActivityEntryDelegate::battery, "100%"},
        {ActivityEntryDelegate::power, "Battery"},
        {ActivityEntryDelegate::lid, "Closed"}};
    for (const auto &[column, word] : words) {
        EXPECT_GE(wide[column].second - 2 * ActivityEntryDelegate::cellPadding, cell.horizontalAdvance(word))
            << word;
    }
}

TEST(ActivityTabTest, TheColumnTitlesStandOverTheirCells) {
    AppHarness h;
    AppModel &model = h.start();
    std::vector<ActivityEntry> log;
    for (int i = 0; i < 3; ++i) {
        // Three copies of every kind an hour apart, 39 entries, enough rows for the window at 300
        // high to scroll.
        const std::vector<ActivityEntry> kinds = everyKind(h.now() - 3600.0 * (3 - i));
        log.insert(log.end(), kinds.begin(), kinds.end());
    }
    model.setLogEntries(log);
    model.setSettingsTab(SettingsTab::activity);
    // In the window as the preview renderer draws it: laid out while hidden, before its final size.
    MainWindowView view(model, nullptr);
    // The preview renderer lays the window out while hidden, before its final size; the titles
    // must still match the cells after that.
    view.setFixedSize(940, 760);
    const QImage picture = PreviewRenderer::grab(&view, 940, 1, ColorScheme::light, 100);
    ASSERT_FALSE(picture.isNull());
    auto *tab = qobject_cast<ActivityTab *>(view.tabView());
    ASSERT_NE(tab, nullptr);
    const auto *delegate = static_cast<const ActivityEntryDelegate *>(tab->table()->itemDelegate());
    EXPECT_EQ(tab->titleColumns(), delegate->columnsAcross(tab->table()->viewport()->width()));

    // On screen, when the rows outgrow the table and a scroll bar narrows them.
    view.setMinimumSize(0, 0);
    view.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    // At 300 high the rows overflow and a scroll bar narrows the viewport; the titles must follow
    // that narrower width.
    view.resize(940, 300);
    view.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->titleColumns(), delegate->columnsAcross(tab->table()->viewport()->width()));
}

TEST(ActivityTabTest, TheFilterGivesEveryTitleTheSameRoomAndNeverCutsOne) {
    ActivityFilterBar bar(ActivityFilter::all, {});
    // Segment titles are measured in the 12-point demibold font.
    const QFontMetricsF metrics(Fonts::system(12, QFont::DemiBold));
    // Checked at the widest the bar grows to and at its smallest size hint.
    for (const int width : {ActivityFilterBar::maximumBarWidth, bar.minimumSizeHint().width()}) {
        bar.resize(width, 24);
        SCOPED_TRACE(width);
        std::vector<qreal> gaps;
        for (const ActivityFilter f : allActivityFilters) {
            // The room around each title is its segment's width less the title's own width.
            gaps.push_back(bar.segmentRect(f).width() -
                           metrics.horizontalAdvance(QString::fromUtf8(std::string(rawValue(f)))));
        }
        for (const qreal gap : gaps) {
            EXPECT_NEAR(gap, gaps.front(), 0.01) << "the same room around every title";
            // Every title keeps at least 16 of room, so none is cut.
            EXPECT_GE(gap, 16 - 0.01);
        }
    }
}
