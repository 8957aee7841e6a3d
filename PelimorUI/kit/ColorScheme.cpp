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
