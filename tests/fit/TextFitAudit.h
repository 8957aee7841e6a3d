#pragma once
// Finds what a laid-out view loses of its texts: a label cut short or ended early with an ellipsis,
// lines past a label's maximum, a widget narrower than it needs to show its content whole (a
// control's label running past its bounds), a text reaching past what holds it (past the page a
// scroll area scrolls, it cannot be scrolled to), a tray-icon legend's caption wider than its item,
// and a status line that ends in a separator.

#include <QString>
#include <QStringList>

class QWidget;

namespace pelimor::testing {

/// One line per fault found under `root` (itself included), naming the widget and its text; empty
/// when every text shows whole. `root` must have been laid out at its final size.
QStringList textFaults(QWidget *root);

} // namespace pelimor::testing
