#include "PelimorUI/window/MainWindowView.h"

namespace pelimor {

MainWindowView::MainWindowView(AppModel &, WindowCoordinator *, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
