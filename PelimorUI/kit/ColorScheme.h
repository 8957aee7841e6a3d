#pragma once
// Light or dark: which of a palette colour's two values is drawn. The scheme is looked up where a
// widget is drawn, so a window switched to the other scheme redraws in the other values without
// being rebuilt. A window (or any widget) can carry its own scheme, which renders of light and dark
// views side by side rely on; everything else follows the application's scheme.

class QWidget;

namespace pelimor {

enum class ColorScheme { light, dark };

/// The scheme in force for `widget`: the nearest one set on it or an ancestor, else the
/// application's. A null widget gets the application's.
ColorScheme colorSchemeOf(const QWidget *widget);

/// Gives `widget` and its children their own scheme and repaints them.
void setColorScheme(QWidget *widget, ColorScheme scheme);

/// The application's scheme (light until set), used where no widget carries one of its own.
ColorScheme applicationColorScheme();

/// Sets the application's scheme and repaints every window.
void setApplicationColorScheme(ColorScheme scheme);

} // namespace pelimor
