/*
 * Constructs the manual mode section as a plain widget under its parent.
 */
#include "PelimorUI/panel/ManualSection.h"

namespace pelimor {

ManualSection::ManualSection(AppModel &, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
