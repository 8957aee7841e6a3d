/*
 * Checks that each agent status gives the dot a fixed pair of light and dark colours and a label,
 * and that the label is also the dot's accessible name. An override of the words leaves the colour
 * with the status, and setting the status again brings its own words back.
 */
#include "PelimorUI/kit/StatusDot.h"

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "tests/views/PanelTestSupport.h"

#include <QAccessible>
#include <gtest/gtest.h>

using namespace pelimor;

TEST(StatusDotTest, ColoursAndLabelsPerStatus) {
    // Each colour is written as 0xRRGGBB per scheme and compared as a Color pair; idle and
    // notConnected share one pair, so only their labels tell them apart.
    struct Case {
        AgentStatus status;
        std::uint32_t light;
        std::uint32_t dark;
        const char *label;
    } cases[] = {
        {AgentStatus::working, 0x3F6B2A, 0x86B85A, "Working"},
        {AgentStatus::needsYou, 0xB5651D, 0xE39A55, "Needs you"},
        {AgentStatus::usageLimit, 0x3B6A8F, 0x7FAED6, "Usage limit"},
        {AgentStatus::stalled, 0xA33B2A, 0xEE8573, "Stalled"},
        {AgentStatus::idle, 0x8A8F80, 0x8E9384, "Idle"},
        {AgentStatus::closed, 0xB7BAAE, 0x5E6257, "Closed"},
        {AgentStatus::notConnected, 0x8A8F80, 0x8E9384, "Not connected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(StatusDot::color(c.status), Color(c.light, c.dark));
        StatusDot dot(c.status);
        EXPECT_EQ(dot.text(), c.label);
        // The accessible name must carry the same words the dot shows, so the status is not told
        // by colour alone.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&dot)->text(QAccessible::Name), c.label);
    }
}

TEST(StatusDotTest, AnOverrideChangesTheWordsButNotTheColour) {
    StatusDot dot(AgentStatus::needsYou, QString("Found"));
    EXPECT_EQ(dot.text(), "Found");
    const QImage image = PreviewRenderer::grab(&dot, dot.sizeHint().width(), 4, ColorScheme::dark);
    // The dot's centre, drawn in the dark amber.
    EXPECT_EQ(image.pixel(int(3.5 * 4), image.height() / 2), Color::sRGB(0xE39A55).rgb());

    // Setting the same status again drops the override: the shown words and the accessible name
    // both return to the status's own label.
    dot.setStatus(AgentStatus::needsYou);
    EXPECT_EQ(dot.text(), "Needs you");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&dot)->text(QAccessible::Name), "Needs you");
}
