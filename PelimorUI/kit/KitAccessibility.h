#pragma once
// How the kit's hand-drawn widgets present themselves to assistive technologies: a role of the
// widget's choosing (a switch is a two-state check control, a status dot is text), its name and,
// for buttons, their pressed and checked states; decorative drawings are hidden altogether.

#include <QAccessible>

class QWidget;

namespace pelimor {

struct KitAccessibility {
    KitAccessibility() = delete;

    /// Presents `widget` with `role`. Its name is its accessible name, else a button's text.
    static void setRole(QWidget *widget, QAccessible::Role role);

    /// Hides `widget` from assistive technologies: no name, invisible.
    static void markDecorative(QWidget *widget);
    static bool isDecorative(const QWidget *widget);
};

} // namespace pelimor
