// One agent row: where it runs, what it last did and how long ago, counted on the controller's clock.

#include "PelimorUI/kit/AgentRow.h"

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/Fonts.h"
#include "tests/support/RenderedImage.h"
#include "tests/views/AgentPanelSupport.h"
#include "tests/views/PanelTestSupport.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Builds the row that each test here hands to AgentRow: only the status, the activity text, its
// time, the host, the project and the agent vary, while the two string fields around them stay
// fixed at "claude:s1".
AgentOverviewRow row(AgentStatus status, std::optional<std::string> detail, std::optional<Date> detailAt,
                     std::optional<std::string> hostApp = std::nullopt,
                     std::optional<std::string> project = std::nullopt, AgentKind agent = AgentKind::claude) {
    return AgentOverviewRow{"claude:s1",       agent,    status,     std::move(hostApp), std::move(project),
                            std::move(detail), detailAt, "claude:s1"};
}

} // namespace

// Worked cases show the rules: 0, 0.9, 1 and even -3 seconds all read "1s ago", so the age never
// drops below one second. 59.9 gives 59s and 3599 gives 59 min, so partial units are cut off, not
// rounded. 90000 seconds is 25 h, so hours never turn into days.
TEST(AgentRow, AgeSuffixInSecondsMinutesAndHours) {
    const Date at = Date::fromSince1970(1'800'000'000);
    struct Case {
        double elapsed;
        const char *expected;
    };
    const Case cases[] = {
        {0, " · 1s ago"},     {0.9, " · 1s ago"},   {1, " · 1s ago"},        {-3, " · 1s ago"},
        {59.9, " · 59s ago"}, {60, " · 1 min ago"}, {3599, " · 59 min ago"}, {3600, " · 1 h ago"},
        {7199, " · 1 h ago"}, {7200, " · 2 h ago"}, {90000, " · 25 h ago"},
    };
    for (const auto &c : cases) {
        // Tags any failing expectation with the elapsed seconds of the case that broke.
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(AgentRow::ago(row(AgentStatus::working, "Editing", at), at + c.elapsed),
                  QString(c.expected));
    }
    // A closed row, or one whose activity has no time, gets an empty suffix rather than an age.
    EXPECT_EQ(AgentRow::ago(row(AgentStatus::closed, "Not running", at), at + 120), "") << "closed";
    EXPECT_EQ(AgentRow::ago(row(AgentStatus::idle, "Idle", std::nullopt), at), "") << "no time";
}

TEST(AgentRow, ALongActivityGivesWayBeforeItsAge) {
    const QFont font = Fonts::system(11);
    const QFontMetricsF metrics(font);
    const QString detail = QStringLiteral("Editing src/components/navigation/SidebarNavigation.tsx");
    const QString age = QStringLiteral(" \u00B7 12 min ago");
    // The width of the whole line, uncut; one more than this leaves room, so the text comes back
    // unchanged.
    const qreal whole = metrics.horizontalAdvance(detail + age);
    EXPECT_EQ(AgentRow::fitActivity(detail, age, font, whole + 1), detail + age) << "room for all of it";
    // One unit short and half the width both force a cut; the age must then survive whole behind
    // an ellipsis, and the result must fit.
    for (const qreal width : {whole - 1, whole / 2}) {
        const QString shown = AgentRow::fitActivity(detail, age, font, width);
        EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026") + age)) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
    }
    // Too narrow for even the age: the line is cut as one text.
    const QString tiny = AgentRow::fitActivity(detail, age, font, metrics.horizontalAdvance(age) / 2);
    EXPECT_FALSE(tiny.endsWith(age));
}

// The host and the project are joined by " · " only when both are present. A present but empty
// host still takes part in the join, giving " · shop".
TEST(AgentRow, PlaceLineJoinsHostAndProject) {
    EXPECT_EQ(AgentRow::placeLine(row(AgentStatus::working, {}, {})), std::nullopt);
    EXPECT_EQ(AgentRow::placeLine(row(AgentStatus::working, {}, {}, std::nullopt, "shop")), "shop");
    EXPECT_EQ(AgentRow::placeLine(row(AgentStatus::working, {}, {}, "Ghostty", std::nullopt)), "Ghostty");
    EXPECT_EQ(AgentRow::placeLine(row(AgentStatus::working, {}, {}, "Ghostty", "shop")), "Ghostty · shop");
    EXPECT_EQ(AgentRow::placeLine(row(AgentStatus::working, {}, {}, "", "shop")), " · shop")
        << "an empty host still counts as one";
}

// The activity time is h.now() at construction, so the first line ends in "1s ago", the one-second
// floor.
TEST(AgentRow, TheActivityAgeFollowsTheControllersClockOnEachRefresh) {
    AppHarness h;
    AppModel &model = h.start();
    AgentRow line(row(AgentStatus::working, "Running npm test", h.now(), "Ghostty", "shop"), model);
    EXPECT_EQ(shownTexts(&line), (QStringList{"Claude Code", "Ghostty · shop", "Running npm test · 1s ago"}));

    // 320 seconds later; whole minutes only, so this reads "5 min ago".
    h.clock().advance(5 * 60 + 20);
    // activityText() works from the clock on each call, while the drawn lines keep the old age
    // until refreshAge().
    EXPECT_EQ(line.activityText(), "Running npm test · 5 min ago");
    EXPECT_TRUE(shows(&line, "Running npm test · 1s ago")) << "redrawn only by the schedule";
    line.refreshAge();
    EXPECT_TRUE(shows(&line, "Running npm test · 5 min ago"));

    // 7520 seconds in all, which is two whole hours.
    h.clock().advance(2 * 3600);
    line.refreshAge();
    EXPECT_TRUE(shows(&line, "Running npm test · 2 h ago"));
}

TEST(AgentRow, LinesAndLooksByWhatTheRowHolds) {
    AppHarness h;
    AppModel &model = h.start();
    // No activity text: no activity line, even with a time.
    AgentRow bare(row(AgentStatus::idle, std::nullopt, h.now()), model);
    // Only the agent's name shows; with no host or project there is no place line either.
    EXPECT_EQ(shownTexts(&bare), QStringList{"Claude Code"});
    // A text without a time has no age.
    AgentRow untimed(row(AgentStatus::notConnected, "Hooks not installed", std::nullopt, std::nullopt, "api"),
                     model);
    EXPECT_EQ(shownTexts(&untimed), (QStringList{"Claude Code", "api", "Hooks not installed"}));

    // A closed session is faded and shows its text without an age.
    AgentRow closed(row(AgentStatus::closed, "Not running", h.now() - 30), model);
    // Fading is done with an opacity effect at 0.55; a row that is not closed has no effect at
    // all.
    auto *faded = qobject_cast<QGraphicsOpacityEffect *>(closed.graphicsEffect());
    ASSERT_NE(faded, nullptr);
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.55);
    EXPECT_TRUE(shows(&closed, "Not running"));
    EXPECT_EQ(bare.graphicsEffect(), nullptr);

    // The working row's activity is green; every other status's is secondary.
    AgentRow working(row(AgentStatus::working, "Editing", h.now()), model);
    AgentRow waiting(row(AgentStatus::needsYou, "Needs your answer", h.now()), model);
    EXPECT_EQ(working.activityColor(), Theme::pomelix);
    EXPECT_EQ(waiting.activityColor(), Theme::secondary);
}

// The row draws its parts itself; assistive technologies read them from its name, kept current with
// the age.
TEST(AgentRow, ItsNameReadsEveryLineAndTheStatus) {
    AppHarness h;
    AppModel &model = h.start();
    AgentRow line(row(AgentStatus::working, "Running npm test", h.now(), "Ghostty", "shop"), model);
    // Asks the accessibility layer afresh on each call, so the name reflects any refresh. The
    // lines are joined with ", " and the status word comes last.
    const auto name = [&] { return QAccessible::queryAccessibleInterface(&line)->text(QAccessible::Name); };
    EXPECT_EQ(name(), "Claude Code, Ghostty · shop, Running npm test · 1s ago, Working");
    h.clock().advance(120);
    line.refreshAge();
    // 120 seconds on from the start reads "2 min ago".
    EXPECT_EQ(name(), "Claude Code, Ghostty · shop, Running npm test · 2 min ago, Working");
}

// One row per status, each under a different agent kind, with times chosen so that seconds,
// minutes and hours all appear in the picture.
TEST(AgentRow, RendersEveryStatus) {
    AppHarness h;
    AppModel &model = h.start();
    // The column is handed to renderLightAndDark, which reparents it into a sheet. Because the
    // returned sheet is discarded, the column and its rows are deleted when that statement ends.
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(14, 2, 14, 4);
    layout->setSpacing(0);
    const Date now = h.now();
    const AgentOverviewRow rows[] = {
        row(AgentStatus::working, "Running npm test in a folder with a rather long name indeed", now - 4,
            "Ghostty", "shop"),
        row(AgentStatus::needsYou, "Needs your answer", now - 130, "Visual Studio Code", "api",
            AgentKind::codex),
        row(AgentStatus::usageLimit, "Usage limit, resets 15:05", now - 3 * 3600, std::nullopt, "web",
            AgentKind::cursor),
        row(AgentStatus::stalled, "No news for 15 min", now - 900, "Konsole", std::nullopt,
            AgentKind::gemini),
        row(AgentStatus::idle, "Open, no activity yet", std::nullopt, "Terminal", "docs", AgentKind::aider),
        row(AgentStatus::closed, "Not running", std::nullopt, std::nullopt, std::nullopt, AgentKind::qwen),
        row(AgentStatus::notConnected, "Connect it in Settings", std::nullopt, std::nullopt, std::nullopt,
            AgentKind::droid),
    };
    for (const auto &r : rows) {
        layout->addWidget(new AgentRow(r, model, column));
    }
    renderLightAndDark(column, "agent-rows");
}
