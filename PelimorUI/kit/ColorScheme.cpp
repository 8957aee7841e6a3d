#include "PelimorUI/kit/ColorScheme.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace pelimor {

namespace {

constexpr const char *schemeProperty = "pelimorColorScheme";

ColorScheme appScheme = ColorScheme::light;

} // namespace

ColorScheme colorSchemeOf(const QWidget *widget) {
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        // Every colour drawn asks this, up the whole parent chain: looking a name up with property()
        // searches the class's static properties first, by string, at each level. The scheme is only
        // ever a dynamic property, and most widgets carry none, so their (shared) list is checked first.
        const QList<QByteArray> names = w->dynamicPropertyNames();
        if (names.isEmpty() || !names.contains(schemeProperty)) {
            continue;
        }
        const QVariant value = w->property(schemeProperty);
        if (value.isValid()) {
            // Anything but an explicit "dark" draws light, as a palette colour does for an
            // appearance that matches neither.
            return value.toString() == QLatin1String("dark") ? ColorScheme::dark : ColorScheme::light;
        }
    }
    return appScheme;
}

void setColorScheme(QWidget *widget, ColorScheme scheme) {
    if (widget == nullptr) {
        return;
    }
    widget->setProperty(schemeProperty, scheme == ColorScheme::dark ? "dark" : "light");
    widget->update();
}

ColorScheme applicationColorScheme() {
    return appScheme;
}

void setApplicationColorScheme(ColorScheme scheme) {
    if (appScheme == scheme) {
        return;
    }
    appScheme = scheme;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            window->update();
        }
    }
}

} // namespace pelimor
