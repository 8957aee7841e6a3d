/*
 * Paints a push button in the theme's surface and ink colours resolved for this widget, with the
 * panel colour as window and secondary for disabled text.
 */
#include "PelimorUI/onboarding/WelcomeButton.h"

#include "PelimorUI/kit/Theme.h"

namespace pelimor {

WelcomeButton::WelcomeButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    setAutoDefault(false);
}

void WelcomeButton::paintEvent(QPaintEvent *event) {
    QPalette colours = palette();
    const QColor face = Theme::surface.in(this);
    const QColor text = Theme::ink.in(this);
    // The palette is rewritten only when the resolved colours differ, so a repaint does not set it
    // again each time.
    if (colours.color(QPalette::Button) != face || colours.color(QPalette::ButtonText) != text) {
        colours.setColor(QPalette::Button, face);
        colours.setColor(QPalette::ButtonText, text);
        colours.setColor(QPalette::Window, Theme::panel.in(this));
        colours.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::secondary.in(this));
        setPalette(colours);
    }
    QPushButton::paintEvent(event);
}

} // namespace pelimor
