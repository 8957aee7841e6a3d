// The finishing steps as a numbered list: ticks for done steps, notes only on steps still to do.

#include "PelimorUI/kit/SetupStepList.h"

#include "PelimorUI/kit/ThemedText.h"
#include "tests/views/AgentPanelSupport.h"

using namespace pelimor;
using namespace pelimor::testing;
using Step = AgentSetupGuide::Step;
using Check = AgentSetupGuide::Check;

// Three steps cover a done step that still carries a note, an open step with a note and an open
// step with none; the done step's "Stale note" must not show, so four texts appear rather than
// five.
TEST(SetupStepList, DoneStepsAreTickedAndOnlyOpenStepsShowTheirNotes) {
    const std::vector<AgentSetupGuide::StepStatus> steps = {
        {Step{"Restart Gemini CLI so it loads the hooks.", Check::freshSessions}, true, "Stale note"},
        {Step{"Approve Pelimor's hooks.", Check::codexTrust}, false, "Pelimor doesn't see the approval yet."},
        {Step{"Start a new session.", Check::freshSessions}, false, std::nullopt},
    };
    SetupStepList list(steps);
    EXPECT_EQ(shownTexts(&list),
              (QStringList{"Restart Gemini CLI so it loads the hooks.", "Approve Pelimor's hooks.",
                           "Pelimor doesn't see the approval yet.", "Start a new session."}));
    // The indexes below rely on the labels coming in the order read above: first step, second
    // step, its note, third step; a count of four also shows that the stale note made no label at
    // all.
    const auto labels = list.findChildren<ThemedText *>();
    ASSERT_EQ(labels.size(), 4);
    EXPECT_EQ(labels[0]->color(), Theme::secondary) << "a done step reads quieter";
    EXPECT_EQ(labels[1]->color(), Theme::body);
    EXPECT_EQ(labels[2]->color(), SetupStepList::noteColor);
    EXPECT_EQ(labels[2]->font().weight(), QFont::Medium);

    // The markers: a tick on green, then the numbers 2 and 3.
    auto sheet = renderLightAndDark(new SetupStepList(steps), "setup-step-list", false);
    // Grabbed at scale 1, so one point is one pixel and the marker's point can be read directly.
    const QImage light = PreviewRenderer::grab(sheet.get(), panelWidth, 1, ColorScheme::light);
    // The point 20,20 lies inside the first marker; masking with 0xFFFFFF compares red, green and
    // blue only, leaving the top byte out.
    const QPoint firstMarker(12 + 8, 12 + 8);
    EXPECT_EQ(QColor(light.pixel(firstMarker)).rgb() & 0xFFFFFF,
              Theme::pomelix.resolve(ColorScheme::light).rgb() & 0xFFFFFF)
        << "a green disc under the tick";

    // A list built from no steps must take no height, so it can sit in a layout without leaving a
    // gap.
    EXPECT_EQ(SetupStepList({}).sizeHint().height(), 0) << "an empty list shows nothing";
}
