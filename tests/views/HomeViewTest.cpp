// The Home tab's own parts: the tray icon's legend, the newest activity, the week's figures, the
// optional slots and "See all".

#include "PelimorUI/window/HomeView.h"
#include "PelimorUI/kit/LidOption.h"
#include "PelimorUI/kit/SectionCaption.h"
#include "PelimorUI/kit/TextButton.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorUI/window/IconLegend.h"
#include "PelimorUI/window/RecentActivityCard.h"
#include "PelimorUI/window/WeekCard.h"
#include "tests/app/support/AppHarness.h"

#include <QFontMetricsF>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;
using Kind = ActivityEntry::Kind;

namespace {

// One power snapshot shared by every entry the tests build, so entries differ only in time, kind
// and reason.
const PowerSnapshot onAC{true, 90, ThermalLevel::nominal, false, false};

// Builds `count` entries one minute apart, the first at start + 60 s and entry i at start + 60·i,
// each with reason "entry i". The last entry is therefore the newest; for count 3 the times are
// start + 60, + 120 and + 180.
std::vector<ActivityEntry> numbered(Date start, int count, Kind kind = Kind::stillAwake) {
    std::vector<ActivityEntry> log;
    for (int i = 1; i <= count; ++i) {
        log.emplace_back(start + 60.0 * i, kind, "entry " + std::to_string(i), onAC);
    }
    return log;
}

} // namespace

// For each glyph the controller can produce, every legend entry is tested, so two entries matching
// one glyph would raise the count even if both captions agreed.
TEST(IconLegendTest, ExactlyOneItemIsCurrentForEveryGlyphTheControllerMakes) {
    struct Case {
        MenuBarGlyph glyph;
        const char *current;
    };
    const Case cases[] = {
        {{}, "Off"},
        {{.manual = true}, "Manual"},
        {{.agent = true}, "Agent"},
        {{.manual = true, .agent = true}, "Both"},
        // Paused or needing the user wins whichever modes are on.
        {{.manual = true, .agent = true, .paused = true}, "Paused"},
        {{.manual = true, .paused = true}, "Paused"},
        {{.agent = true, .needsYou = true}, "Needs you"},
        {{.manual = true, .agent = true, .needsYou = true}, "Needs you"},
    };
    // Each case counts matches from zero, so a glyph that no entry matches fails with a count of 0
    // rather than passing silently.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        int matching = 0;
        for (const auto &entry : IconLegend::entries) {
            if (IconLegend::matches(entry.glyph, c.glyph)) {
                ++matching;
                EXPECT_STREQ(entry.caption, c.current);
            }
        }
        EXPECT_EQ(matching, 1);
    }
    // A paused or needs-you state with no mode on is nothing the legend shows.
    EXPECT_FALSE(IconLegend::matches(IconLegend::entries[4].glyph, {.paused = true}));
}

TEST(IconLegendTest, AtItsLeastWidthEveryCaptionFitsItsItemInTheCurrentItemsFace) {
    // The page scrolls sideways past the legend's least width, so that width must hold every
    // caption whole, whichever item is current and drawn semibold.
    IconLegend legend({.agent = true, .needsYou = true});
    // Sizing to the minimum hint makes every check below hold at the legend's least width, not at
    // a comfortable one.
    legend.resize(legend.minimumSizeHint());
    // Captions are measured in the current item's semibold face, the widest they can be drawn,
    // whichever item is current.
    const QFontMetricsF bold(IconLegend::captionFont(true));
    for (std::size_t i = 0; i < IconLegend::entries.size(); ++i) {
        const QString caption = QString::fromUtf8(IconLegend::entries[i].caption);
        SCOPED_TRACE(caption.toStdString());
        const QRectF item = legend.itemRect(static_cast<int>(i));
        EXPECT_LE(bold.horizontalAdvance(caption), item.width());
        // An item must also end inside the legend itself, not just be wide enough for its caption.
        EXPECT_LE(item.right(), legend.width());
    }
    EXPECT_LE(QFontMetricsF(legend.font()).horizontalAdvance(IconLegend::title()), legend.width());
    EXPECT_GE(legend.sizeHint().width(), legend.minimumSizeHint().width());
}

// With ten entries, `recent` keeps entries 10 down to 5, so the front is "entry 10" and the back
// is "entry 5".
TEST(HomeViewTest, RecentActivityShowsTheSixNewestNewestFirst) {
    EXPECT_TRUE(RecentActivityCard::recent({}).empty());
    const Date start = Date::fromSince1970(1772600000);
    const auto one = RecentActivityCard::recent(numbered(start, 1));
    ASSERT_EQ(one.size(), 1u);
    const auto ten = RecentActivityCard::recent(numbered(start, 10));
    ASSERT_EQ(ten.size(), 6u);
    EXPECT_EQ(ten.front().reason, "entry 10");
    EXPECT_EQ(ten.back().reason, "entry 5");

    AppHarness h;
    AppModel &model = h.start();
    // The log is emptied before the view is built, so the card starts from an empty list.
    model.setLogEntries({});
    HomeView home(model, nullptr);
    EXPECT_TRUE(home.recentActivity()->entries().empty());
    // The empty sentence needs more room than a bare row.
    EXPECT_GT(home.recentActivity()->heightForWidth(300), home.recentActivity()->heightForWidth(560));
    // Entries are placed an hour back on the harness clock. Replacing the log on the live model
    // must refresh the existing card without building a new view.
    model.setLogEntries(numbered(h.now() - 3600, 10));
    EXPECT_EQ(home.recentActivity()->entries().size(), 6u);
    EXPECT_EQ(home.recentActivity()->entries().front().reason, "entry 10");
}

// Shows the threshold: 59 s with no run is hidden and 60 s is shown. A single finished run shows
// the section even at 20 s, which reads "under a minute". The tile captions switch between
// singular and plural by count.
TEST(HomeViewTest, TheWeekSectionShowsOnlyFiguresWorthShowing) {
    struct Case {
        const char *name;
        double awake;
        int runs, agents;
        bool shown;
        std::array<WeekCard::Tile, 3> tiles;
    };
    const Case cases[] = {
        {"59 s, no run", 59, 0, 0, false, {}},
        {"a minute, no run",
         60,
         0,
         0,
         true,
         {{{"1 min", "kept awake"}, {"0", "runs finished"}, {"0", "agents"}}}},
        {"one run",
         20,
         1,
         1,
         true,
         {{{"under a minute", "kept awake"}, {"1", "run finished"}, {"1", "agent"}}}},
        {"hours",
         3 * 3600 + 300,
         12,
         3,
         true,
         {{{"3 h 5 min", "kept awake"}, {"12", "runs finished"}, {"3", "agents"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fields in order: seconds kept awake, runs finished, agents. The "hours" case is 3·3600 +
        // 300 = 11100 s, which reads "3 h 5 min".
        const WeekStats stats{c.awake, c.runs, c.agents};
        EXPECT_EQ(stats.isWorthShowing(), c.shown);
        // Tiles are compared only for cases that are shown.
        if (c.shown) {
            EXPECT_EQ(WeekCard::tiles(stats), c.tiles);
        }
    }

    // Computed from the log: a kept-awake span an hour long that ended.
    AppHarness h;
    AppModel &model = h.start();
    model.setLogEntries({});
    HomeView home(model, nullptr);
    // An empty log gives figures below the threshold, so the section starts hidden.
    EXPECT_TRUE(home.weekSection()->isHidden());
    // A keptAwake entry two hours back, ended by allowedSleep one hour back, gives 7200 − 3600 =
    // 3600 s awake with no runs or agents.
    model.setLogEntries({ActivityEntry(h.now() - 7200, Kind::keptAwake, "working", onAC),
                         ActivityEntry(h.now() - 3600, Kind::allowedSleep, "done", onAC)});
    EXPECT_FALSE(home.weekSection()->isHidden());
    EXPECT_EQ(home.weekCard()->stats(), (WeekStats{3600, 0, 0}));
}

TEST(HomeViewTest, AtItsLeastWidthTheWeekCardShowsEveryFigureAndCaptionWhole) {
    // In a window too narrow for the page it scrolls sideways, with the card at its least width.
    WeekCard card;
    card.setStats({3 * 3600 + 300, 12, 3});
    // The card is shown so that its layout assigns child geometry, but it is never put on screen.
    card.setAttribute(Qt::WA_DontShowOnScreen, true);
    card.resize(card.minimumSizeHint());
    card.show();
    // Flushes the pending layout requests so each text has its final width before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<ThemedText *> texts = card.findChildren<ThemedText *>();
    // Six texts: a figure and a caption for each of the three tiles.
    ASSERT_EQ(texts.size(), 6);
    for (const ThemedText *text : texts) {
        EXPECT_FALSE(text->losesText())
            << text->text().toStdString() << " at " << text->width() << " of " << text->sizeHint().width();
    }
}

TEST(HomeViewTest, SlotsComeAndGoWithTheControllerAndSeeAllOpensActivity) {
    AppHarness h;
    AppModel &model = h.start();
    HomeView home(model, nullptr);
    home.resize(700, 1200);
    home.show();
    // With no lid summary and no other keep-awake source in the model, both optional slots start
    // hidden.
    EXPECT_TRUE(home.lidSummarySlot()->isHidden());
    EXPECT_TRUE(home.otherKeepAwakeSlot()->isHidden());

    // A default-constructed summary is enough to show its slot; clearing it to nullopt hides the
    // slot again.
    LidSummary summary;
    model.setLidSummary(summary);
    EXPECT_FALSE(home.lidSummarySlot()->isHidden());
    model.setLidSummary(std::nullopt);
    EXPECT_TRUE(home.lidSummarySlot()->isHidden());

    // The other-keep-awake slot appears only while the app's own decision is not keeping the
    // computer awake, so starting manual mode must hide it.
    model.setOtherKeepAwake({OtherKeepAwake{}});
    EXPECT_FALSE(home.otherKeepAwakeSlot()->isHidden()) << "the decision does not keep the computer awake";
    model.startManual(0);
    ASSERT_TRUE(model.decision().keepAwake);
    EXPECT_TRUE(home.otherKeepAwakeSlot()->isHidden()) << "hidden while the computer is kept awake";

    // The legend follows the live glyph.
    EXPECT_STREQ(IconLegend::entries[static_cast<std::size_t>(home.legend()->currentIndex())].caption,
                 "Manual");

    // The test confirms the starting tab so that the click below is what moves it to Activity.
    ASSERT_EQ(model.settingsTab(), SettingsTab::home);
    QTest::mouseClick(home.seeAll(), Qt::LeftButton);
    EXPECT_EQ(model.settingsTab(), SettingsTab::activity);
}

TEST(HomeViewTest, HeadingsStandInOrderWithThePanelsOwnLidLabel) {
    AppHarness h;
    AppModel &model = h.start();
    // The staged one-hour week clears the threshold, so the "THIS WEEK" heading exists and takes
    // part in the order.
    PreviewStage::stage(model, {.weekStats = WeekStats{.awakeSeconds = 3600, .runs = 2, .agents = 1}});
    HomeView home(model, nullptr);
    // Height for width lays every section out at its full height, so each heading gets a real
    // vertical position.
    home.resize(700, home.heightForWidth(700));
    home.show();

    std::vector<std::pair<int, QString>> headings;
    for (SectionCaption *caption : home.findChildren<SectionCaption *>()) {
        headings.emplace_back(caption->mapTo(&home, QPoint()).y(), caption->text());
    }
    // The lid heading is a LidSectionLabel, not a SectionCaption, so it is looked up separately
    // and added to the list.
    auto *lid = home.findChild<LidSectionLabel *>();
    ASSERT_NE(lid, nullptr) << "the lid heading is the panel's own label";
    headings.emplace_back(lid->mapTo(&home, QPoint()).y(), lid->text());
    // Pairs sort by vertical position first, so the list reads top to bottom; ties fall back to
    // the text.
    std::ranges::sort(headings);
    QStringList order;
    for (const auto &[y, text] : headings) {
        order << text;
    }
    EXPECT_EQ(order, (QStringList{"KEEP AWAKE", "LID CLOSED", "RECENT ACTIVITY", "THIS WEEK"}));
}
