#include "PelimorUI/window/LidClosedTab.h"

namespace pelimor {

LidClosedTab::LidClosedTab(AppModel &, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
