#include "PelimorUI/panel/MenuView.h"

namespace pelimor {

MenuView::MenuView(AppModel &, WindowCoordinator *, bool, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
