/*
 * Constructs the lid option as a plain widget under its parent.
 */
#include "PelimorUI/panel/LidOption.h"

namespace pelimor {

LidOption::LidOption(AppModel &, bool, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
