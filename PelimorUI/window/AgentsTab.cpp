#include "PelimorUI/window/AgentsTab.h"

namespace pelimor {

AgentsTab::AgentsTab(AppModel &, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
