#include "PelimorUI/window/ActivityTab.h"

namespace pelimor {

ActivityTab::ActivityTab(AppModel &, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
