#include "PelimorUI/window/HomeView.h"

namespace pelimor {

HomeView::HomeView(AppModel &, WindowCoordinator *, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
