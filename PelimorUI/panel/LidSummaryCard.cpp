/*
 * Constructs the lid summary card as a plain widget under its parent.
 */
#include "PelimorUI/panel/LidSummaryCard.h"

namespace pelimor {

LidSummaryCard::LidSummaryCard(AppModel &, QWidget *parent) : QWidget(parent) {}

} // namespace pelimor
