#pragma once
// Where a StatusNotifierItem host says its icon was clicked. Such a host (Xfce's, LXQt's and
// Plasma's panels, sway's bar, GNOME's AppIndicator extension) calls the item's "Activate" with a
// position on the screen, and tells nothing else of where its icon is; Qt's own item answers the
// call without passing the position on. QtDBus lets a program watch the calls made to it, in the
// main thread and before they are delivered: the position is kept from there for the activation
// that the delivery then raises.

#include <QPoint>
#include <optional>

class QDBusMessage;

namespace pelimor {

struct TrayActivation {
    TrayActivation() = delete;

    /// Starts watching, once per process. False when this Qt offers no watch: activations then
    /// come without a position, as from a host that passes none.
    static bool watch();

    /// The position passed with the activation being delivered (the screen's coordinates in the
    /// window system's pixels), taken: the next activation without one finds none. Its delivery
    /// also ends the activation being underway.
    static std::optional<QPoint> take();

    /// Whether an "Activate" has come in and not yet been delivered, taken: the click on the icon
    /// is on its way to the panel. QtDBus hands the call to the object a step after the watch saw
    /// it, and other work that falls due in between runs first.
    static bool takeUnderway();

    /// What the watch does with one incoming call: keeps the position passed to an item's
    /// "Activate" and notes it underway, and forgets both on another call to the item (its menu,
    /// its second button, the wheel).
    static void note(const QDBusMessage &call);
};

} // namespace pelimor
