/*
 * Constructs the panel header as a plain widget under its parent.
 */
#include "PelimorUI/panel/MenuHeader.h"

namespace pelimor {

MenuHeader::MenuHeader(AppModel &, bool, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
