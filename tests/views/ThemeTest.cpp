/*
 * Pins the theme's colours: a sample of names must resolve to fixed hex values in light and dark,
 * and a Color's components are exact bytes over 255 with any top byte ignored. A colour drawn for
 * a widget resolves in the scheme of its nearest ancestor that has one, otherwise in the
 * application's. Every agent kind also has one or two initials.
 */
#include "PelimorUI/kit/Theme.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// Upper-case hex with " translucent" appended for any alpha below 255, so a colour that is not
// fully opaque can never match an expected plain hex string.
QString hex(const QColor &c) {
    return c.name(QColor::HexRgb).toUpper() + (c.alpha() == 255 ? "" : " translucent");
}

} // namespace

TEST(ThemeTest, LightAndDarkValuesOfASampleOfNames) {
    struct Case {
        const char *name;
        Color color;
        const char *light;
        const char *dark;
    } cases[] = {
        {"pomelix", Theme::pomelix, "#3F6B2A", "#86B85A"},
        {"onAccent", Theme::onAccent, "#FFFFFF", "#13190D"},
        {"ink", Theme::ink, "#1C2016", "#EEF0E6"},
        {"secondary", Theme::secondary, "#6B7062", "#979C8B"},
        {"panel", Theme::panel, "#FBFBF8", "#191B16"},
        {"surface", Theme::surface, "#FFFFFF", "#24271F"},
        {"danger", Theme::danger, "#9B2F22", "#EF8A78"},
        {"sidebarSelection", Theme::sidebarSelection, "#DCDCDA", "#33362E"},
        {"legendSelectedBorder", Theme::legendSelectedBorder, "#D3DFB0", "#465A2E"},
        {"switchOff", Theme::switchOff, "#DADAD2", "#45483E"},
        {"tooltip", Theme::tooltip, "#1C2016", "#3A3E34"},
        {"knob", Theme::knob, "#FFFFFF", "#F2F2EC"},
        {"pillOutline", Theme::pillOutline, "#DCDCD2", "#484B40"},
        // The note tones resolve their fill and their border each on their own.
        {"noteNeutral.fill", Theme::noteNeutral.fill, "#F7F7F2", "#22241F"},
        {"noteNeutral.border", Theme::noteNeutral.border, "#ECECE4", "#33362E"},
        {"noteAmber.fill", Theme::noteAmber.fill, "#FCF6EE", "#2B2418"},
        {"noteAmber.border", Theme::noteAmber.border, "#F1E2CC", "#4A3A22"},
        {"noteRed.fill", Theme::noteRed.fill, "#FCF3F1", "#2D1E1B"},
        {"noteRed.border", Theme::noteRed.border, "#F1D9D3", "#4D2E28"},
    };
    // Each name is resolved in both schemes on its own, so a value that is right in light but
    // wrong in dark still fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(c.color.resolve(ColorScheme::light)), c.light);
        EXPECT_EQ(hex(c.color.resolve(ColorScheme::dark)), c.dark);
    }
}

TEST(ThemeTest, ComponentsAreExactBytesOver255AndTheTopByteIsIgnored) {
    // One Color giving white in light and black in dark shows that the first value is the light
    // one and the second the dark one.
    const QColor white = Color(0xFFFFFF, 0x000000).resolve(ColorScheme::light);
    const QColor black = Color(0xFFFFFF, 0x000000).resolve(ColorScheme::dark);
    EXPECT_EQ(white.redF(), 1.0f);
    // Alpha comes out full even though 0xFFFFFF has a top byte of zero, so that byte is not read
    // as opacity.
    EXPECT_EQ(white.alphaF(), 1.0f);
    EXPECT_EQ(black.greenF(), 0.0f);
    EXPECT_EQ(black.alphaF(), 1.0f);

    const QColor green = Color::sRGB(0x3F6B2A);
    // 0x3F6B2A splits into the bytes 63, 107 and 42, each divided by 255 with no rounding in
    // between.
    EXPECT_FLOAT_EQ(green.redF(), 63.0f / 255);
    EXPECT_FLOAT_EQ(green.greenF(), 107.0f / 255);
    EXPECT_FLOAT_EQ(green.blueF(), 42.0f / 255);

    // Top bytes of 0xAB and 0xFF still compare equal to pomelix, so equality looks at the low 24
    // bits only.
    EXPECT_EQ(Color(0xAB3F6B2A, 0xFF86B85A), Theme::pomelix);
    EXPECT_EQ(Color(0xAB3F6B2A, 0).resolve(ColorScheme::light), Theme::pomelix.resolve(ColorScheme::light));
}

TEST(ThemeTest, AColourResolvesInTheSchemeInForceWhereItIsDrawn) {
    // The test changes the application's scheme further down and sets it back to light at the end,
    // so it must start from light.
    ASSERT_EQ(applicationColorScheme(), ColorScheme::light);
    QWidget window;
    auto *child = new QWidget(&window);
    auto *grandchild = new QWidget(child);
    // None of the three widgets has a scheme of its own yet, so the grandchild follows the light
    // application.
    EXPECT_EQ(Theme::ink.in(grandchild), Color::sRGB(0x1C2016));

    setColorScheme(&window, ColorScheme::dark);
    // A scheme set on the window reaches the grandchild through the child, which has none of its
    // own.
    EXPECT_EQ(Theme::ink.in(grandchild), Color::sRGB(0xEEF0E6));

    // The nearest widget with a scheme of its own wins over its window's.
    setColorScheme(child, ColorScheme::light);
    EXPECT_EQ(Theme::ink.in(grandchild), Color::sRGB(0x1C2016));

    // An appearance that is neither light nor dark draws light.
    window.setProperty("pelimorColorScheme", "sepia");
    // Writing the property directly stores a value that setColorScheme could not give, to show how
    // an unknown value is read.
    EXPECT_EQ(colorSchemeOf(&window), ColorScheme::light);

    // Without a scheme of its own a widget follows the application.
    QWidget loose;
    setApplicationColorScheme(ColorScheme::dark);
    EXPECT_EQ(Theme::panel.in(&loose), Color::sRGB(0x191B16));
    // A null widget resolves in the application's scheme, as a loose widget does.
    EXPECT_EQ(Theme::panel.in(nullptr), Color::sRGB(0x191B16));
    // Putting light back keeps later tests on the assumption checked at the start.
    setApplicationColorScheme(ColorScheme::light);
    EXPECT_EQ(Theme::panel.in(&loose), Color::sRGB(0xFBFBF8));
}

TEST(ThemeTest, EveryAgentHasOneOrTwoInitials) {
    for (const AgentKind agent : allAgentKinds) {
        SCOPED_TRACE(std::string(rawValue(agent)));
        const QString initials = Theme::initial(agent);
        EXPECT_GE(initials.size(), 1);
        EXPECT_LE(initials.size(), 2);
    }
    // The loop only bounds the length; these spot checks pin exact initials for single letters,
    // two-letter ones and the "?" of the other kind.
    EXPECT_EQ(Theme::initial(AgentKind::claude), "C");
    EXPECT_EQ(Theme::initial(AgentKind::codex), "X");
    EXPECT_EQ(Theme::initial(AgentKind::continueCLI), "Cn");
    EXPECT_EQ(Theme::initial(AgentKind::openhands), "OH");
    EXPECT_EQ(Theme::initial(AgentKind::other), "?");
}
