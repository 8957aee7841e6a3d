/*
 * Builds an amber note for one agent from three stacked items: a heading with the agent's display
 * name, the list of its setup steps with their statuses, and a short line in secondary ink beneath
 * them.
 */
#include "PelimorUI/kit/FinishSetupNote.h"

#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/SetupStepList.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"

namespace pelimor {

FinishSetupNote::FinishSetupNote(AgentKind agent, std::vector<AgentSetupGuide::StepStatus> steps,
                                 QWidget *parent)
    : Note(Tone::amber, parent) {
    addItem(new ThemedText("Finish connecting " + fromCore(displayName(agent)),
                           Fonts::system(12, QFont::DemiBold), Theme::ink));
    addItem(new SetupStepList(std::move(steps)));
    addItem(new ThemedText("Pelimor checks these for you and ticks them off.", Fonts::system(11),
                           Theme::secondary));
}

} // namespace pelimor
