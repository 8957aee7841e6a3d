#include "PelimorUI/window/GeneralTab.h"

namespace pelimor {

GeneralTab::GeneralTab(AppModel &, std::function<void()>, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
