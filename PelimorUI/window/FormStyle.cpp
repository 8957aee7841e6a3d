/*
 * Implements the shared font helpers and the palette rules for toolkit controls. setProminent
 * stores a flag on the button and clears the scheme mark that keepPalette reads, so the next page
 * paint rebuilds that button's palette through applyPalette with the accent fill. keepPalette
 * rebuilds only when the mark is missing or names another scheme. Tooltips use one
 * application-wide palette, set separately by applyToolTipPalette.
 */
#include "PelimorUI/window/FormStyle.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Theme.h"

#include <QPalette>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace pelimor {

namespace {

// A dynamic property on the button; when it is unset it reads as false, so a button is plain until
// it is marked.
constexpr const char *prominentProperty = "pelimorProminent";

} // namespace

QFont FormStyle::body(QFont::Weight weight) {
    return Fonts::system(bodySize, weight);
}

QFont FormStyle::callout(QFont::Weight weight) {
    return Fonts::system(calloutSize, weight);
}

QFont FormStyle::caption(QFont::Weight weight) {
    return Fonts::system(captionSize, weight);
}

void FormStyle::setProminent(QWidget *button, bool prominent) {
    // Setting the value the button already has does nothing and schedules no repaint.
    if (button->property(prominentProperty).toBool() == prominent) {
        return;
    }
    button->setProperty(prominentProperty, prominent);
    // The page makes the palette again at its next drawing.
    button->setProperty(paletteSchemeProperty, QVariant());
    // The whole window is scheduled for repainting so the page's paintEvent runs and sees the
    // cleared mark.
    if (QWidget *page = button->window()) {
        page->update();
    }
}

void FormStyle::applyPalette(QWidget *control, ColorScheme scheme) {
    const bool prominent = control->property(prominentProperty).toBool();
    QPalette palette = control->palette();
    // Each role is set for all colour groups, so active, inactive and disabled start out equal;
    // the disabled overrides below then replace a few of them.
    const auto set = [&](QPalette::ColorRole role, Color color) {
        palette.setColor(QPalette::All, role, color.resolve(scheme));
    };
    set(QPalette::Window, Theme::panel);
    set(QPalette::WindowText, Theme::ink);
    set(QPalette::Base, Theme::surface);
    set(QPalette::AlternateBase, Theme::tile);
    set(QPalette::Text, Theme::ink);
    set(QPalette::PlaceholderText, Theme::secondary);
    set(QPalette::Button, prominent ? Theme::pomelix : Theme::surface);
    set(QPalette::ButtonText, prominent ? Theme::onAccent : Theme::ink);
    set(QPalette::Highlight, Theme::pomelix);
    set(QPalette::HighlightedText, Theme::onAccent);
    set(QPalette::Light, Theme::surface);
    set(QPalette::Midlight, Theme::cardBorder);
    set(QPalette::Mid, Theme::pillOutline);
    set(QPalette::Dark, Theme::pillOutline);
    set(QPalette::Shadow, Theme::switchOff);
    set(QPalette::ToolTipBase, Theme::surface);
    set(QPalette::ToolTipText, Theme::ink);
    // Disabled controls read as greyed on either scheme.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::secondary.resolve(scheme));
    palette.setColor(QPalette::Disabled, QPalette::Text, Theme::secondary.resolve(scheme));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Theme::secondary.resolve(scheme));
    // Only a prominent button gets a separate disabled fill; a plain button keeps the surface
    // colour when disabled.
    if (prominent) {
        palette.setColor(QPalette::Disabled, QPalette::Button, Theme::switchOff.resolve(scheme));
    }
    control->setPalette(palette);
}

void FormStyle::keepPalette(QWidget *control, ColorScheme scheme) {
    const QVariant applied = control->property(paletteSchemeProperty);
    // The scheme is stored as its integer value; an unset property reads as invalid, so a control
    // seen for the first time always gets its palette.
    const int wanted = static_cast<int>(scheme);
    if (applied.isValid() && applied.toInt() == wanted) {
        return;
    }
    control->setProperty(paletteSchemeProperty, wanted);
    applyPalette(control, scheme);
}

void FormStyle::applyToolTipPalette(ColorScheme scheme) {
    const QColor base = Theme::surface.resolve(scheme);
    const QColor text = Theme::ink.resolve(scheme);
    QPalette palette = QToolTip::palette();
    // Returns early when the tooltip colours already match, so calling this before every tooltip
    // changes nothing most of the time.
    if (palette.color(QPalette::ToolTipBase) == base && palette.color(QPalette::ToolTipText) == text) {
        return;
    }
    palette.setColor(QPalette::All, QPalette::ToolTipBase, base);
    palette.setColor(QPalette::All, QPalette::ToolTipText, text);
    QToolTip::setPalette(palette);
}

} // namespace pelimor
