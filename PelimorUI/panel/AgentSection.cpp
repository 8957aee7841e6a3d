/*
 * Builds the agent section as a plain widget under the given parent.
 */
#include "PelimorUI/panel/AgentSection.h"

namespace pelimor {

AgentSection::AgentSection(AppModel &, WindowCoordinator *, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
